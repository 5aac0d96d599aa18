#include "url/punycode.hpp"

#include <cstdint>
#include <limits>
#include <utility>

namespace glintmere::url::detail {

namespace {

// RFC 3492, section 5: parameter values for Punycode.
constexpr std::uint32_t kBase = 36;
constexpr std::uint32_t kTmin = 1;
constexpr std::uint32_t kTmax = 26;
constexpr std::uint32_t kSkew = 38;
constexpr std::uint32_t kDamp = 700;
constexpr std::uint32_t kInitialBias = 72;
constexpr std::uint32_t kInitialN = 0x80;
constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();

// RFC 3492, section 6.1.
std::uint32_t adapt(std::uint32_t delta, std::uint32_t num_points, bool first_time) {
  delta = first_time ? delta / kDamp : delta / 2;
  delta += delta / num_points;
  std::uint32_t k = 0;
  while (delta > ((kBase - kTmin) * kTmax) / 2) {
    delta /= kBase - kTmin;
    k += kBase;
  }
  return k + (kBase - kTmin + 1) * delta / (delta + kSkew);
}

char encode_digit(std::uint32_t d) { return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26)); }

int decode_digit(char c) {
  if (c >= 'a' && c <= 'z') return c - 'a';
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= '0' && c <= '9') return c - '0' + 26;
  return -1;
}

std::uint32_t threshold(std::uint32_t k, std::uint32_t bias) {
  if (k <= bias) return kTmin;
  if (k >= bias + kTmax) return kTmax;
  return k - bias;
}

}  // namespace

// RFC 3492, section 6.3.
std::expected<void, std::string> append_punycode(std::u32string_view input, std::string& output) {
  const std::size_t begin = output.size();
  for (char32_t c : input)
    if (c < 0x80) output.push_back(static_cast<char>(c));
  const auto basic = static_cast<std::uint32_t>(output.size() - begin);
  std::uint32_t handled = basic;
  if (basic > 0) output.push_back('-');
  std::uint32_t n = kInitialN, delta = 0, bias = kInitialBias;
  while (handled < input.size()) {
    std::uint32_t m = kMax;
    for (char32_t c : input)
      if (c >= n && c < m) m = c;
    if (m - n > (kMax - delta) / (handled + 1)) {
      output.resize(begin);
      return std::unexpected("Punycode overflow");
    }
    delta += (m - n) * (handled + 1);
    n = m;
    for (char32_t c : input) {
      if (c < n && ++delta == 0) {
        output.resize(begin);
        return std::unexpected("Punycode overflow");
      }
      if (c != n) continue;
      std::uint32_t q = delta;
      for (std::uint32_t k = kBase;; k += kBase) {
        std::uint32_t t = threshold(k, bias);
        if (q < t) break;
        output.push_back(encode_digit(t + (q - t) % (kBase - t)));
        q = (q - t) / (kBase - t);
      }
      output.push_back(encode_digit(q));
      bias = adapt(delta, handled + 1, handled == basic);
      delta = 0;
      ++handled;
    }
    ++delta;
    ++n;
  }
  return {};
}

std::expected<std::string, std::string> punycode_encode(std::u32string_view input) {
  std::string output;
  auto encoded = append_punycode(input, output);
  if (!encoded) return std::unexpected(std::move(encoded.error()));
  return output;
}

// RFC 3492, section 6.2.
std::expected<std::u32string, std::string> punycode_decode(std::string_view input) {
  std::u32string output;
  std::size_t last_delimiter = input.rfind('-');
  std::size_t start = 0;
  if (last_delimiter != std::string_view::npos && last_delimiter > 0) {
    for (std::size_t i = 0; i < last_delimiter; ++i) {
      auto c = static_cast<unsigned char>(input[i]);
      if (c >= 0x80) return std::unexpected("Punycode has a non-basic code point before its delimiter");
      output.push_back(c);
    }
    start = last_delimiter + 1;
  }
  std::uint32_t n = kInitialN, i = 0, bias = kInitialBias;
  for (std::size_t in = start; in < input.size();) {
    std::uint32_t old_i = i, w = 1;
    for (std::uint32_t k = kBase;; k += kBase) {
      if (in >= input.size()) return std::unexpected("Punycode ends inside a number");
      int digit = decode_digit(input[in++]);
      if (digit < 0) return std::unexpected("Punycode has an invalid digit");
      auto d = static_cast<std::uint32_t>(digit);
      if (d > (kMax - i) / w) return std::unexpected("Punycode overflow");
      i += d * w;
      std::uint32_t t = threshold(k, bias);
      if (d < t) break;
      if (w > kMax / (kBase - t)) return std::unexpected("Punycode overflow");
      w *= kBase - t;
    }
    auto length = static_cast<std::uint32_t>(output.size() + 1);
    bias = adapt(i - old_i, length, old_i == 0);
    if (i / length > kMax - n) return std::unexpected("Punycode overflow");
    n += i / length;
    i %= length;
    if (n < 0x80 || n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF))
      return std::unexpected("Punycode decodes to an invalid code point");
    output.insert(output.begin() + i, static_cast<char32_t>(n));
    ++i;
  }
  return output;
}

}  // namespace glintmere::url::detail
