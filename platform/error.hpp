#pragma once
// An error as the system's own interfaces report one: a domain, a code and, when the reporter gave
// one, a sentence for people. The Share tool's errors and the errors of the platform calls it makes
// (files, item providers, opening the program) all travel as this.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace glintmere::platform {

// The domain of errors whose code is an errno value.
inline constexpr std::string_view kPosixErrorDomain = "NSPOSIXErrorDomain";

struct Error {
  std::string domain;
  std::int64_t code = 0;
  std::optional<std::string> description;  // the localized description the reporter gave, if any
  bool operator==(const Error&) const = default;
};

// An error of the POSIX domain for `errno_value`; without a description it carries no text of its
// own and is described from the errno value.
Error posix_error(int errno_value, std::optional<std::string> description = std::nullopt);

// What a person is shown: the given description, else for a POSIX error "The operation could not be
// completed. " and the system's text for the errno value, else the same sentence naming the domain
// and code.
std::string localized_description(const Error& error);

// One line for a log: Error Domain=<domain> Code=<code> "<localized description>".
std::string log_text(const Error& error);

// The system's text for an errno value; unlike strerror() safe on any thread.
std::string errno_text(int errno_value);

}  // namespace glintmere::platform
