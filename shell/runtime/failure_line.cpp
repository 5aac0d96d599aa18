#include "shell/runtime/failure_line.hpp"

#include <unistd.h>

#include <cerrno>

namespace glintmere::runtime {

namespace {

std::string exception_text(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

}  // namespace

std::string failure_line(std::string_view what_failed, std::exception_ptr failure) {
  std::string line = "[glintmere] ";
  line += what_failed;
  line += ": ";
  line += failure ? exception_text(failure) : std::string("no exception");
  for (char& c : line) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return line;
}

void write_line_to_stderr(std::string_view line) noexcept {
  std::string out;
  try {
    out.reserve(line.size() + 1);
    out.append(line);
    out.push_back('\n');
  } catch (...) {
    return;
  }
  // Straight to the descriptor: one write per line keeps concurrent reports whole, which the shared
  // stdio buffer does not promise.
  std::string_view rest = out;
  while (!rest.empty()) {
    ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace glintmere::runtime
