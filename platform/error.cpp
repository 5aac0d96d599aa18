#include "platform/error.hpp"

#include <system_error>
#include <utility>

namespace glintmere::platform {

Error posix_error(int errno_value, std::optional<std::string> description) {
  return Error{std::string(kPosixErrorDomain), errno_value, std::move(description)};
}

std::string errno_text(int errno_value) { return std::system_category().message(errno_value); }

std::string localized_description(const Error& error) {
  if (error.description) return *error.description;
  if (error.domain == kPosixErrorDomain)
    return "The operation could not be completed. " + errno_text(static_cast<int>(error.code));
  return "The operation could not be completed. (" + error.domain + " error " + std::to_string(error.code) + ".)";
}

std::string log_text(const Error& error) {
  return "Error Domain=" + error.domain + " Code=" + std::to_string(error.code) + " \"" + localized_description(error) +
         "\"";
}

}  // namespace glintmere::platform
