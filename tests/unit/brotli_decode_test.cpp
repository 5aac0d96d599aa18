#include "shell/brotli/brotli_decode.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace glintmere::shell {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

Bytes compress(const Bytes& data, int quality) {
  Bytes out(BrotliEncoderMaxCompressedSize(data.size()));
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(), data.data(),
                                    &size, out.data()));
  out.resize(size);
  return out;
}

Bytes sample_text() {
  std::string text;
  for (int i = 0; text.size() < 10'000; ++i)
    text += "line " + std::to_string(i) + ": the quick brown fox jumps over the lazy dog\n";
  return bytes_of(text);
}

Bytes random_bytes(std::size_t size) {
  std::mt19937 generator(7);
  Bytes out(size);
  for (auto& b : out) b = static_cast<std::uint8_t>(generator());
  return out;
}

TEST(BrotliDecode, DecodesAWholeStream) {
  const Bytes text = sample_text();
  const Bytes stored = compress(text, 11);
  ASSERT_LT(stored.size(), text.size());
  EXPECT_EQ(brotli_decode(stored), text);
}

TEST(BrotliDecode, AStreamOfNothingDecodesToAnEmptyBuffer) {
  const auto decoded = brotli_decode(compress({}, 11));
  ASSERT_TRUE(decoded.has_value());
  EXPECT_TRUE(decoded->empty());
  // RFC 7932: WBITS 16, then ISLAST and ISLASTEMPTY set: the shortest complete stream.
  EXPECT_EQ(brotli_decode(Bytes{0x06}), Bytes{});
}

TEST(BrotliDecode, EmptyInputIsNotAStream) { EXPECT_EQ(brotli_decode({}), std::nullopt); }

TEST(BrotliDecode, EveryCutOfAStreamGivesNothing) {
  const Bytes stored = compress(sample_text(), 11);
  for (std::size_t length = 0; length < stored.size(); ++length)
    EXPECT_EQ(brotli_decode(std::span(stored).first(length)), std::nullopt) << "cut to " << length;
}

// Streams larger than one input step and one output window in both directions.
TEST(BrotliDecode, DecodesStreamsLargerThanOneStep) {
  const Bytes noise = random_bytes(20'000);  // incompressible: stored is larger than 4 KiB too
  const Bytes noise_stored = compress(noise, 5);
  ASSERT_GT(noise_stored.size(), 4 * 4096u);
  EXPECT_EQ(brotli_decode(noise_stored), noise);

  Bytes repeated;
  while (repeated.size() < (1u << 20)) {
    const Bytes text = sample_text();
    repeated.insert(repeated.end(), text.begin(), text.end());
  }
  const Bytes repeated_stored = compress(repeated, 11);
  ASSERT_LT(repeated_stored.size(), repeated.size() / 50);  // many output windows per input step
  EXPECT_EQ(brotli_decode(repeated_stored), repeated);
}

TEST(BrotliDecode, CutsOfALargeStreamAroundTheStepsGiveNothing) {
  const Bytes stored = compress(random_bytes(20'000), 5);
  for (std::size_t length : {std::size_t{1}, std::size_t{4095}, std::size_t{4096}, std::size_t{4097},
                             std::size_t{8192}, stored.size() / 2, stored.size() - 1})
    EXPECT_EQ(brotli_decode(std::span(stored).first(length)), std::nullopt) << "cut to " << length;
}

TEST(BrotliDecode, MalformedStreamsGiveNothing) {
  struct Case {
    const char* why;
    Bytes stored;
  };
  Bytes stored = compress(sample_text(), 11);
  Bytes inverted = stored;
  for (auto& b : inverted) b = static_cast<std::uint8_t>(~b);

  // Bits are read from the least significant end of each byte (RFC 7932, section 2).
  const Case cases[] = {
      {"window-size code 0010001 is invalid (section 9.1)", {0x11, 0x00, 0x00}},
      {"reserved bit set in a meta-block header with MNIBBLES 0 (section 9.2)", {0x1C, 0x00, 0x00}},
      {"non-zero padding after the last empty meta-block (section 9.2)", {0x86}},
      {"every bit of a real stream inverted", inverted},
  };
  for (const Case& c : cases) EXPECT_EQ(brotli_decode(c.stored), std::nullopt) << c.why;
}

TEST(BrotliDecode, BytesAfterTheStreamGiveNothing) {
  const Bytes text = sample_text();
  const Bytes stored = compress(text, 11);
  struct Case {
    const char* what;
    Bytes trailing;
  };
  const Case cases[] = {
      {"one zero byte", {0x00}},
      {"a second complete stream", stored},
      {"more than one input step of garbage", random_bytes(5'000)},
  };
  for (const Case& c : cases) {
    Bytes joined = stored;
    joined.insert(joined.end(), c.trailing.begin(), c.trailing.end());
    EXPECT_EQ(brotli_decode(joined), std::nullopt) << c.what;
  }
  EXPECT_EQ(brotli_decode(Bytes{0x06, 0x06}), std::nullopt);
}

}  // namespace
}  // namespace glintmere::shell
