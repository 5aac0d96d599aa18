#include "tools/common/cpp_bytes.hpp"

#include <cstddef>

namespace glintmere::tools {

void append_cpp_bytes(std::string& out, std::span<const std::uint8_t> bytes, int indent) {
  constexpr char digits[] = "0123456789abcdef";
  constexpr std::size_t per_line = 16;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i % per_line == 0) out.append(static_cast<std::size_t>(indent), ' ');
    out += "0x";
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 0x0f];
    out += ',';
    out += (i % per_line == per_line - 1 || i + 1 == bytes.size()) ? '\n' : ' ';
  }
}

}  // namespace glintmere::tools
