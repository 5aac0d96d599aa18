#pragma once
// What every fuzz target of the Share tool asserts about the names it makes: a failure prints the
// input and what came of it, then aborts so that the fuzzer keeps the input.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/unicode.hpp"
#include "share/file_names.hpp"
#include "url/utf8.hpp"

namespace glintmere::share::fuzz {

[[noreturn]] inline void fail(const char* what, std::string_view input, std::string_view got) {
  std::fprintf(stderr, "%s\n  input: \"%.*s\"\n  got:   \"%.*s\"\n", what, static_cast<int>(input.size()),
               input.data(), static_cast<int>(got.size()), got.data());
  std::abort();
}

// A name the hand-over folder can hold as it is: valid UTF-8, not empty, within the budget, not
// hidden, and without "/", ":" or a control character.
inline void check_safe_name(std::string_view input, const std::string& name) {
  if (name.empty() || name.front() == '.') fail("empty or hidden name", input, name);
  if (name.size() > kNameBudget) fail("name over the budget", input, name);
  if (!url::detail::is_valid_utf8(name)) fail("name not UTF-8", input, name);
  std::u32string code_points;
  url::detail::decode_utf8(name, code_points);
  for (char32_t c : code_points)
    if (c == U'/' || c == U':' || platform::is_control_character(c)) fail("unsafe character in name", input, name);
}

}  // namespace glintmere::share::fuzz
