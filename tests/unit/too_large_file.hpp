#pragma once
// Files far larger than a reader takes, for tests that it holds to its cap: a sparse terabyte that
// takes no room on the disk, a valid text padded one byte past the cap, and a link to a file of the
// kernel whose status says 0 bytes and whose reading goes on and on.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace glintmere::testing {

enum class TooLarge { SparseTerabyte, PaddedPastCap, EndlessLink };

inline constexpr TooLarge kEveryTooLarge[] = {TooLarge::SparseTerabyte, TooLarge::PaddedPastCap,
                                              TooLarge::EndlessLink};

inline const char* describe(TooLarge kind) {
  switch (kind) {
    case TooLarge::SparseTerabyte: return "a terabyte, sparse";
    case TooLarge::PaddedPastCap: return "valid, but padded past the cap";
    case TooLarge::EndlessLink: return "a link to a file of the kernel that reads on and on";
  }
  return "?";
}

// Makes `path` (and its folder) a file of that kind in place of whatever was there; `text` is what a
// reader without a cap would find first (line feeds pad it, so it stays valid JSON or key-file text),
// `cap` the reader's cap. False when the file system would not make it.
inline bool make_too_large(TooLarge kind, const std::filesystem::path& path, std::string_view text,
                           std::uintmax_t cap) {
  std::filesystem::create_directories(path.parent_path());
  std::error_code error;
  std::filesystem::remove(path, error);
  switch (kind) {
    case TooLarge::SparseTerabyte:
      std::ofstream(path, std::ios::binary) << text;
      return ::truncate(path.c_str(), std::int64_t{1} << 40) == 0;
    case TooLarge::PaddedPastCap:
      std::ofstream(path, std::ios::binary) << text << std::string(cap + 1 - text.size(), '\n');
      return std::filesystem::file_size(path) == cap + 1;
    case TooLarge::EndlessLink:
      std::filesystem::create_symlink("/proc/self/pagemap", path, error);
      return !error;
  }
  return false;
}

}  // namespace glintmere::testing
