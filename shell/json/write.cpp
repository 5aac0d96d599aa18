/*
 * Writes nlohmann values as compact JSON text with no spaces, escaping strings by its own rules
 * rather than nlohmann's. Quotes, backslashes and control bytes are escaped, well-formed UTF-8 is
 * copied unchanged, and each byte that starts no well-formed sequence becomes one U+FFFD.
 * write_any walks arrays and objects recursively and passes every string and key to write_string.
 * Object members come out in the container's own iteration order.
 */
#include "shell/json/write.hpp"

#include <cstddef>
#include <cstdint>

namespace glintmere::json {

namespace {

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

bool in(unsigned char byte, unsigned char low, unsigned char high) { return byte >= low && byte <= high; }

// The length of the well-formed UTF-8 sequence (RFC 3629, section 4) that starts at `at`, or 0
// when the bytes there are not one.
std::size_t utf8_sequence_length(std::string_view text, std::size_t at) {
  // A position past the end reads as 0, which is no continuation byte, so a sequence cut off by
  // the end of the text gives 0 instead of reading out of bounds.
  const auto byte = [&](std::size_t i) -> unsigned char {
    return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0;
  };
  const unsigned char lead = byte(0);
  auto continued = [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
      if (!in(byte(i), 0x80, 0xBF)) return false;
    }
    return true;
  };
  if (lead < 0x80) return 1;
  if (in(lead, 0xC2, 0xDF)) return continued(1, 2) ? 2 : 0;
  // The narrowed second-byte ranges refuse overlong forms (E0, F0), UTF-16 surrogates (ED) and
  // code points above U+10FFFF (F4). C0, C1 and F5 to FF fall through to 0.
  if (lead == 0xE0) return in(byte(1), 0xA0, 0xBF) && continued(2, 3) ? 3 : 0;
  if (in(lead, 0xE1, 0xEC) || in(lead, 0xEE, 0xEF)) return continued(1, 3) ? 3 : 0;
  if (lead == 0xED) return in(byte(1), 0x80, 0x9F) && continued(2, 3) ? 3 : 0;
  if (lead == 0xF0) return in(byte(1), 0x90, 0xBF) && continued(2, 4) ? 4 : 0;
  if (in(lead, 0xF1, 0xF3)) return continued(1, 4) ? 4 : 0;
  if (lead == 0xF4) return in(byte(1), 0x80, 0x8F) && continued(2, 4) ? 4 : 0;
  return 0;
}

void write_control(std::string& out, unsigned char c) {
  switch (c) {
    case '\b': out += "\\b"; return;
    case '\t': out += "\\t"; return;
    case '\n': out += "\\n"; return;
    case '\f': out += "\\f"; return;
    case '\r': out += "\\r"; return;
    default: break;
  }
  constexpr std::string_view hex = "0123456789abcdef";
  out += "\\u00";
  out += hex[c >> 4];
  out += hex[c & 0x0F];
}

template <class Json>
void write_any(std::string& out, const Json& value) {
  using Kind = nlohmann::json::value_t;
  switch (value.type()) {
    case Kind::string:
      write_string(out, value.template get_ref<const typename Json::string_t&>());
      return;
    case Kind::array: {
      out += '[';
      bool first = true;
      for (const auto& element : value.template get_ref<const typename Json::array_t&>()) {
        if (!first) out += ',';
        first = false;
        write_any(out, element);
      }
      out += ']';
      return;
    }
    case Kind::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, member] : value.template get_ref<const typename Json::object_t&>()) {
        if (!first) out += ',';
        first = false;
        write_string(out, key);
        out += ':';
        write_any(out, member);
      }
      out += '}';
      return;
    }
    case Kind::discarded:
      // Only a parser callback makes one, and nlohmann would write "<discarded>", which is no JSON.
      out += "null";
      return;
    default:
      // null, booleans, numbers and binary hold no text, so nlohmann's own writer cannot throw here.
      out += value.dump();
      return;
  }
}

}  // namespace

void write_string(std::string& out, std::string_view text) {
  // Reserves room for a plain copy plus two quotes; escapes can still grow the string past that.
  out.reserve(out.size() + text.size() + 2);
  out += '"';
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
      ++i;
    } else if (c < 0x20) {
      write_control(out, c);
      ++i;
    } else if (const std::size_t length = utf8_sequence_length(text, i); length > 0) {
      out.append(text.substr(i, length));
      i += length;
    } else {
      // Bad bytes are replaced one at a time: the text E2 82 at its end gives two replacement
      // characters, because E2 fails on its missing third byte and 82 is not a lead byte.
      out += replacement_character;
      ++i;
    }
  }
  out += '"';
}

std::string string_literal(std::string_view text) {
  std::string out;
  write_string(out, text);
  return out;
}

void write_value(std::string& out, const nlohmann::json& value) { write_any(out, value); }
void write_value(std::string& out, const nlohmann::ordered_json& value) { write_any(out, value); }

std::string to_json_text(const nlohmann::json& value) {
  std::string out;
  write_any(out, value);
  return out;
}

std::string to_json_text(const nlohmann::ordered_json& value) {
  std::string out;
  write_any(out, value);
  return out;
}

}  // namespace glintmere::json
