#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace glintmere::tools {

// One Brotli stream of `page` at the highest quality, with the smallest window that still spans
// the whole page, so the program's decoder never sets up more ring buffer than the page needs.
std::expected<std::vector<std::uint8_t>, std::string> compress_page(std::span<const std::uint8_t> page);

}  // namespace glintmere::tools
