#include "shell/files/read_file.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "shell/files/open_folder.hpp"
#include "shell/files/unique_fd.hpp"

namespace glintmere::files {
namespace {

constexpr int kReadFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

// A zeroed buffer of `size` bytes. A large one asks for huge pages before it is first touched: tens of
// thousands of page faults on a fresh 50 MiB buffer cost more than reading the file into it.
std::vector<std::uint8_t> buffer_for(std::size_t size) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(size);
  constexpr std::uintptr_t kHugePage = 2 * 1024 * 1024;
  if (size >= 2 * kHugePage) {
    const auto start = reinterpret_cast<std::uintptr_t>(bytes.data());
    const std::uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t end = (start + size) & ~(kHugePage - 1);
    if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
  }
  bytes.resize(size);
  return bytes;
}

std::expected<std::vector<std::uint8_t>, int> read_open_file(const UniqueFd& file, const FileRules& rules) {
  if (!file) return std::unexpected(errno);
  struct stat status {};
  if (fstat(file.get(), &status) != 0) return std::unexpected(errno);
  if (!S_ISREG(status.st_mode)) return std::unexpected(S_ISDIR(status.st_mode) ? EISDIR : EINVAL);
  if (rules.single_link && status.st_nlink != 1) return std::unexpected(EMLINK);
  if (static_cast<std::uint64_t>(status.st_size) > rules.max_bytes) return std::unexpected(EFBIG);
  std::vector<std::uint8_t> bytes = buffer_for(static_cast<std::size_t>(status.st_size));
  std::size_t filled = 0;
  for (;;) {
    // Once full, the end is looked for in a small buffer, so that a file that has not grown since its
    // status was read is never copied into a larger one.
    std::uint8_t probe[4096];
    const bool full = filled == bytes.size();
    const ssize_t n = full ? read(file.get(), probe, sizeof probe)
                           : read(file.get(), bytes.data() + filled, bytes.size() - filled);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    if (full) {
      // A file that grows while it is read is held to the limit all the same.
      if (filled + static_cast<std::size_t>(n) > rules.max_bytes) return std::unexpected(EFBIG);
      bytes.insert(bytes.end(), probe, probe + n);
    }
    filled += static_cast<std::size_t>(n);
  }
  bytes.resize(filled);
  return bytes;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, int> read_regular_file(const std::filesystem::path& path,
                                                                std::uint64_t max_bytes) {
  const UniqueFd file(open(path.c_str(), kReadFlags));
  return read_open_file(file, FileRules{.max_bytes = max_bytes});
}

std::expected<std::vector<std::uint8_t>, int> read_regular_file_at(int folder_fd, const std::string& name,
                                                                   FileRules rules) {
  if (!is_entry_name(name)) return std::unexpected(EINVAL);
  const UniqueFd file(openat(folder_fd, name.c_str(), kReadFlags | O_NOFOLLOW));
  return read_open_file(file, rules);
}

}  // namespace glintmere::files
