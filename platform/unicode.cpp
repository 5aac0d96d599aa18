#include "platform/unicode.hpp"

#include <unicode/brkiter.h>
#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

#include <memory>

#include "url/utf8.hpp"

namespace glintmere::platform {
namespace {

struct UTextClose {
  void operator()(UText* text) const { utext_close(text); }
};

}  // namespace

std::string valid_utf8(std::string_view text) {
  if (url::detail::is_valid_utf8(text)) return std::string(text);
  return url::detail::replace_invalid_utf8(text);
}

std::string decomposed_with_canonical_mapping(std::string_view raw) {
  const std::string text = valid_utf8(raw);
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  if (U_FAILURE(status)) return text;
  std::string out;
  icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(text.size()));
  nfd->normalizeUTF8(0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink, nullptr, status);
  return U_FAILURE(status) ? text : out;
}

std::string lowercased(std::string_view raw) {
  const std::string text = valid_utf8(raw);
  UErrorCode status = U_ZERO_ERROR;
  std::string out;
  icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(text.size()));
  // The root locale: the same mapping whatever language the user reads.
  icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink, nullptr,
                            status);
  return U_FAILURE(status) ? text : out;
}

std::vector<std::string> composed_character_sequences(std::string_view raw) {
  const std::string text = valid_utf8(raw);
  std::vector<std::string> pieces;
  if (text.empty()) return pieces;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UText, UTextClose> utext(
      utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status));
  std::unique_ptr<icu::BreakIterator> breaks(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status) || !utext || !breaks) return {text};
  breaks->setText(utext.get(), status);
  if (U_FAILURE(status)) return {text};
  // Over UTF-8, the iterator's positions are byte offsets.
  int32_t start = breaks->first();
  for (int32_t end = breaks->next(); end != icu::BreakIterator::DONE; start = end, end = breaks->next())
    pieces.emplace_back(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
  return pieces;
}

std::size_t utf16_length(std::string_view raw) {
  std::u32string code_points;
  url::detail::decode_utf8(valid_utf8(raw), code_points);
  std::size_t units = 0;
  for (char32_t c : code_points) units += c > 0xFFFF ? 2 : 1;
  return units;
}

bool is_control_character(char32_t c) {
  const int8_t type = u_charType(static_cast<UChar32>(c));
  return type == U_CONTROL_CHAR || type == U_FORMAT_CHAR;
}

bool is_whitespace(char32_t c) { return c == U'\t' || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR; }

bool is_newline(char32_t c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }

bool is_whitespace_or_newline(char32_t c) {
  if ((c >= 0x09 && c <= 0x0D) || c == 0x85) return true;
  const int8_t type = u_charType(static_cast<UChar32>(c));
  return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

std::string trimmed(std::string_view raw, bool (*in_set)(char32_t)) {
  std::u32string code_points;
  url::detail::decode_utf8(valid_utf8(raw), code_points);
  std::size_t begin = 0;
  std::size_t end = code_points.size();
  while (begin < end && in_set(code_points[begin])) ++begin;
  while (end > begin && in_set(code_points[end - 1])) --end;
  std::string out;
  for (std::size_t i = begin; i < end; ++i) url::detail::append_utf8(out, code_points[i]);
  return out;
}

}  // namespace glintmere::platform
