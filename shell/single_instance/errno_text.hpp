#pragma once
#include <string>
#include <system_error>

namespace glintmere::shell::single_instance {

// The system's text for an errno value; unlike strerror() safe on any thread.
inline std::string errno_text(int error) { return std::system_category().message(error); }

}  // namespace glintmere::shell::single_instance
