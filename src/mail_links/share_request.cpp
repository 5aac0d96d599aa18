#include "src/mail_links/share_request.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "shell/json/read.hpp"

namespace glintmere {
namespace {

// The whole of a regular file, or none. Opened without blocking so that a pipe put in its place
// cannot hold the intake (and the lock it runs under) forever.
std::optional<std::string> read_regular_file(const std::filesystem::path& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  struct stat status {};
  std::optional<std::string> text;
  if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
    text.emplace();
    char buffer[16384];
    for (;;) {
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n == 0) break;
      if (n < 0) {
        if (errno == EINTR) continue;
        text.reset();
        break;
      }
      text->append(buffer, static_cast<std::size_t>(n));
    }
  }
  close(fd);
  return text;
}

}  // namespace

std::expected<ShareRequest, std::string> parse_share_request(std::string_view text) {
  return json::parse_as<ShareRequest>(text);
}

std::optional<AcceptedFile> accept_share_file(const std::filesystem::path& share_folder, const ShareFile& record) {
  const std::string& name = record.name;
  if (name.empty() || name.front() == '.' || name.find('/') != std::string::npos) return std::nullopt;
  // A NUL would cut the path short at the system call and name another file.
  if (name.find('\0') != std::string::npos) return std::nullopt;
  std::filesystem::path path = share_folder / name;
  struct stat status {};
  if (lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  const auto size = static_cast<std::uint64_t>(status.st_size);
  if (size > kMaxShareFileBytes) return std::nullopt;
  return AcceptedFile{name, record.type, size, std::move(path)};
}

std::optional<ReadShare> read_share_request(const std::filesystem::path& share_folder) {
  auto text = read_regular_file(share_folder / "request.json");
  if (!text) return std::nullopt;
  auto record = parse_share_request(*text);
  if (!record) return std::nullopt;
  ReadShare share;
  share.request.subject = std::move(record->subject);
  share.request.body = std::move(record->body);
  for (const ShareFile& file : record->files) {
    if (share.files.size() == kMaxShareFiles) break;
    if (auto accepted = accept_share_file(share_folder, file)) share.files.push_back(std::move(*accepted));
  }
  return share;
}

}  // namespace glintmere
