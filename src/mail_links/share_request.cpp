#include "src/mail_links/share_request.hpp"

#include <sys/stat.h>

#include "shell/files/read_file.hpp"
#include "shell/json/read.hpp"

namespace glintmere {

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
  // Only a regular file: a pipe put in its place cannot hold the intake and the lock it runs under.
  auto text = files::read_regular_file(share_folder / "request.json");
  if (!text) return std::nullopt;
  auto record = parse_share_request(std::string_view(reinterpret_cast<const char*>(text->data()), text->size()));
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
