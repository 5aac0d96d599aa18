#pragma once
// Random identifiers: the text form of a random (version 4) UUID.
#include <string>

namespace glintmere::platform {

// A new random UUID in its 36-character text form with upper-case hexadecimal digits, as the system's
// UUID class writes it: 8-4-4-4-12 digits, version 4, RFC 4122 variant. From the kernel's random
// source.
std::string new_uuid_string();

}  // namespace glintmere::platform
