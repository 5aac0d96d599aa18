#pragma once
// Random UUIDs, as the system's UUID class makes them.
#include <string>

namespace glintmere::platform {

// A new random (version 4, RFC 9562) UUID in its upper-case text form, 36 characters:
// "8-4-4-4-12" hexadecimal digits. Any thread.
std::string new_uuid_string();

}  // namespace glintmere::platform
