#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace glintmere::tools {

// The content-security-policy hash source of `content`: "'sha256-" + the standard, padded base64
// of its SHA-256 digest + "'" (53 characters).
std::expected<std::string, std::string> sha256_hash_source(std::span<const std::uint8_t> content);

}  // namespace glintmere::tools
