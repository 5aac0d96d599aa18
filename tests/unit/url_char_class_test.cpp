// The block search behind the parser's long runs must find exactly what a byte-at-a-time scan
// finds: at every position in and around a sixteen-byte block, in the short tail that is read
// as the last sixteen bytes of the input, and for every byte value.
#include <gtest/gtest.h>

#include <string>

#include "url/char_class.hpp"

namespace glintmere::url::detail {
namespace {

// Every stop set the parser searches with.
template <std::uint32_t kStop>
void expect_same_as_scan(const std::string& text, std::size_t from) {
  const char* const data = text.data();
  const char* const end = data + text.size();
  EXPECT_EQ(find_rare_class<kStop>(data + from, end, data), find_class(data + from, end, kStop))
      << "stop set " << kStop << ", length " << text.size() << ", from " << from;
}

void expect_all_sets_same_as_scan(const std::string& text, std::size_t from) {
  expect_same_as_scan<kPathSet | kSlash | kBackslash>(text, from);
  expect_same_as_scan<kPathSet | kSlash>(text, from);
  expect_same_as_scan<kQuerySet>(text, from);
  expect_same_as_scan<kSpecialQuerySet>(text, from);
  expect_same_as_scan<kFragmentSet>(text, from);
  expect_same_as_scan<kOpaquePathStop>(text, from);
  expect_same_as_scan<kAuthorityEnd | kAt | kBackslash>(text, from);
  expect_same_as_scan<kAuthorityEnd | kAt>(text, from);
}

TEST(UrlCharClass, BlockSearchFindsEveryByteValue) {
  // Each byte value in the first, a middle and the last lane of a full block, and in the tail
  // that is read as the last sixteen bytes of the input.
  for (std::size_t at : {0, 7, 15, 16, 20}) {
    for (unsigned byte = 0; byte < 256; ++byte) {
      std::string text(21, 'a');
      text[at] = static_cast<char>(byte);
      for (std::size_t from : {std::size_t{0}, at}) expect_all_sets_same_as_scan(text, from);
      if (HasFailure()) return;
    }
  }
}

TEST(UrlCharClass, BlockSearchFindsAStopAtEveryPosition) {
  // Bytes the runs stop at, at each position of texts up to two blocks and a tail long, searched
  // from the start, from just before the byte, from the byte and from the last byte.
  const std::string stops = std::string("/?#\\@ `{'\x80\xff") + '\0';
  for (std::size_t length = 1; length <= 40; ++length) {
    for (std::size_t at = 0; at < length; ++at) {
      for (char byte : stops) {
        std::string text(length, 'a');
        text[at] = byte;
        for (std::size_t from : {std::size_t{0}, at > 0 ? at - 1 : 0, at, length - 1})
          expect_all_sets_same_as_scan(text, from);
        if (HasFailure()) return;
      }
    }
  }
}

TEST(UrlCharClass, BlockSearchWithoutStopsReachesTheEnd) {
  // Only bytes that never stop a run: the search ends at the end, also when the text is
  // shorter than a block and when the tail follows full blocks.
  const std::string plain = "abcdefghijklmnopqrstuvwxyz0123456789-._~!$&()*+,;=%ABCXYZ";
  for (std::size_t length = 0; length <= plain.size(); ++length) {
    const std::string text = plain.substr(0, length);
    for (std::size_t from = 0; from <= length; ++from) {
      const char* const end = text.data() + text.size();
      EXPECT_EQ(find_rare_class<kPathSet | kSlash | kBackslash>(text.data() + from, end, text.data()), end);
      EXPECT_EQ(find_rare_class<kFragmentSet>(text.data() + from, end, text.data()), end);
    }
  }
}

}  // namespace
}  // namespace glintmere::url::detail
