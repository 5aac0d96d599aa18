#include "url/utf8.hpp"

#include <cstdint>

namespace glintmere::url::detail {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// One step of the Encoding Standard's UTF-8 decoder: decodes the code point at text[i], or
// reports an error. Returns the number of bytes consumed (at least 1); an error consumes the
// longest prefix that could have started a valid sequence, as the decoder does.
std::size_t decode_one(std::string_view text, std::size_t i, char32_t& code_point, bool& valid) noexcept {
  auto byte = static_cast<unsigned char>(text[i]);
  valid = true;
  if (byte < 0x80) {
    code_point = byte;
    return 1;
  }
  std::size_t needed = 0;
  unsigned char lower = 0x80, upper = 0xBF;
  char32_t cp = 0;
  if (byte >= 0xC2 && byte <= 0xDF) {
    needed = 1;
    cp = byte & 0x1F;
  } else if (byte >= 0xE0 && byte <= 0xEF) {
    if (byte == 0xE0) lower = 0xA0;
    if (byte == 0xED) upper = 0x9F;
    needed = 2;
    cp = byte & 0x0F;
  } else if (byte >= 0xF0 && byte <= 0xF4) {
    if (byte == 0xF0) lower = 0x90;
    if (byte == 0xF4) upper = 0x8F;
    needed = 3;
    cp = byte & 0x07;
  } else {
    valid = false;
    return 1;
  }
  std::size_t consumed = 1;
  for (std::size_t k = 0; k < needed; ++k) {
    if (i + consumed >= text.size()) {
      valid = false;
      return consumed;
    }
    auto next = static_cast<unsigned char>(text[i + consumed]);
    if (next < lower || next > upper) {
      valid = false;
      return consumed;
    }
    lower = 0x80;
    upper = 0xBF;
    cp = (cp << 6) | (next & 0x3F);
    ++consumed;
  }
  code_point = cp;
  return consumed;
}

}  // namespace

bool is_ascii(std::string_view text) noexcept {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

bool is_valid_utf8(std::string_view text) noexcept {
  for (std::size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    char32_t cp;
    bool valid;
    i += decode_one(text, i, cp, valid);
    if (!valid) return false;
  }
  return true;
}

std::string replace_invalid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp;
    bool valid;
    std::size_t used = decode_one(text, i, cp, valid);
    if (valid)
      out.append(text.data() + i, used);
    else
      append_utf8(out, kReplacement);
    i += used;
  }
  return out;
}

bool decode_utf8(std::string_view text, std::u32string& out) {
  out.clear();
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp;
    bool valid;
    i += decode_one(text, i, cp, valid);
    if (!valid) return false;
    out.push_back(cp);
  }
  return true;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace glintmere::url::detail
