#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace glintmere::tools {

// Appends `bytes` as the body of a C++ brace initializer ("0x1b, 0x2c, …"), sixteen to a line,
// each line indented by `indent` spaces, for sources that the tools generate.
void append_cpp_bytes(std::string& out, std::span<const std::uint8_t> bytes, int indent);

}  // namespace glintmere::tools
