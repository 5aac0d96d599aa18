#pragma once
// Whole files as text, for tests that set up and check files.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace glintmere::testing {

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_text(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace glintmere::testing
