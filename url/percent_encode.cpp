#include "url/percent_encode.hpp"

namespace glintmere::url::detail {

namespace {

int hex_value(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

void append_percent_encoded(std::string& out, std::string_view input, std::uint16_t set) {
  const char* p = input.data();
  const char* const end = p + input.size();
  for (;;) {
    const char* run = p;
    p = find_class(p, end, set);
    out.append(run, static_cast<std::size_t>(p - run));
    if (p == end) return;
    p = escape_byte_and_non_ascii_run(out, p, end);
  }
}

void append_percent_decoded(std::string& out, std::string_view input) {
  for (std::size_t i = 0; i < input.size(); ++i) {
    if (input[i] == '%' && i + 2 < input.size()) {
      int high = hex_value(input[i + 1]);
      int low = hex_value(input[i + 2]);
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    out.push_back(input[i]);
  }
}

}  // namespace glintmere::url::detail
