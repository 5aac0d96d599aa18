#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace glintmere::tools {

std::expected<std::vector<std::uint8_t>, std::string> read_file_bytes(const std::filesystem::path& path);

std::expected<void, std::string> write_file_bytes(const std::filesystem::path& path,
                                                  std::span<const std::uint8_t> bytes);
std::expected<void, std::string> write_file_bytes(const std::filesystem::path& path, std::string_view text);

}  // namespace glintmere::tools
