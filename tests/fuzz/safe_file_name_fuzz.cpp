// The safe-name functions on arbitrary bytes: the result is always one plain, bounded name that can
// be created inside a folder, and making a safe name safe again changes nothing.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "src/downloads/safe_file_name.hpp"
#include "url/utf8.hpp"

namespace {

[[noreturn]] void fail(const char* what, std::string_view input, std::string_view got) {
  std::fprintf(stderr, "%s\n  input: \"%.*s\"\n  got:   \"%.*s\"\n", what, static_cast<int>(input.size()),
               input.data(), static_cast<int>(got.size()), got.data());
  std::abort();
}

// Unicode's White_Space property (PropList.txt).
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

void check_plain_name(std::string_view input, const std::string& name, const char* which) {
  if (name.empty()) fail(which, input, "(empty)");
  std::u32string chars;
  if (!glintmere::url::detail::decode_utf8(name, chars)) fail("not UTF-8", input, name);
  if (chars.size() > 200) fail("over 200 characters", input, name);
  if (name.size() > 240) fail("over 240 bytes", input, name);
  if (is_white_space(chars.back()) || chars.back() == U'.') fail("white space or a dot at the end", input, name);
}

void check_sanitized(std::string_view input) {
  const std::string safe = glintmere::sanitize_file_name(input);
  check_plain_name(input, safe, "sanitize_file_name gave an empty name");
  for (char c : safe) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\') fail("a separator is left", input, safe);
    if (byte <= 0x1F || c == '"' || byte == 0x7F) fail("a dropped character is left", input, safe);
    if (c == ':' || c == '<' || c == '>' || c == '?' || c == '*' || c == '|') fail("a replaced character is left", input, safe);
  }
  std::u32string chars;
  glintmere::url::detail::decode_utf8(safe, chars);
  for (char32_t c : chars) {
    if (c >= 0x80 && c <= 0x9F) fail("a C1 control is left", input, safe);
    if (c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069))
      fail("a mark that reorders text is left", input, safe);
  }
  if (is_white_space(chars.front()) || chars.front() == U'.') fail("white space or a dot at the start", input, safe);
  if (glintmere::is_reserved_device_name(safe)) fail("a reserved device name is left", input, safe);
  if (safe == "." || safe == "..") fail("a name of the folder itself", input, safe);
  if (glintmere::sanitize_file_name(safe) != safe) fail("sanitizing a safe name changes it", input, safe);
}

void check_fitted(std::string_view input) {
  const std::string fitted = glintmere::fit_file_name(input);
  check_plain_name(input, fitted, "fit_file_name gave an empty name");
  if (glintmere::fit_file_name(fitted) != fitted) fail("fitting a fitted name changes it", input, fitted);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check_sanitized(text);
  check_fitted(text);
  (void)glintmere::is_reserved_device_name(text);
  return 0;
}
