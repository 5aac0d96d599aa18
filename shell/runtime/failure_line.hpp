#pragma once
// The one line written when work on the runtime fails: what failed and why, with any line breaks in
// the exception's text flattened so that one failure is always exactly one line.
#include <exception>
#include <string>
#include <string_view>

namespace glintmere::runtime {

// "[glintmere] <what_failed>: <exception text>"; an exception not derived from std::exception is
// described as "unknown exception".
std::string failure_line(std::string_view what_failed, std::exception_ptr failure);

// Writes `line` and a line break to standard error in a single write, so lines from different
// threads do not interleave.
void write_line_to_stderr(std::string_view line) noexcept;

}  // namespace glintmere::runtime
