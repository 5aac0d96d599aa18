#include "src/mail_links/share_request.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include "shell/files/open_folder.hpp"
#include "shell/files/read_file.hpp"
#include "shell/json/read.hpp"

namespace glintmere {

std::expected<ShareRequest, std::string> parse_share_request(std::string_view text) {
  return json::parse_as<ShareRequest>(text);
}

std::expected<ShareFolder, int> open_share_folder(const std::filesystem::path& share_folder) {
  auto shares = files::open_folder(share_folder.parent_path());
  if (!shares) return std::unexpected(shares.error());
  auto folder = files::open_folder_at(shares->get(), share_folder.filename().native());
  if (!folder) return std::unexpected(folder.error());
  return ShareFolder{std::move(*folder), share_folder};
}

std::optional<AcceptedFile> accept_share_file(const ShareFolder& folder, const ShareFile& record) {
  const std::string& name = record.name;
  if (name.empty() || name.front() == '.' || name.find('/') != std::string::npos) return std::nullopt;
  // A NUL would cut the name short at the system call and name another file.
  if (name.find('\0') != std::string::npos) return std::nullopt;
  struct stat status {};
  if (fstatat(folder.fd.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode))
    return std::nullopt;
  if (status.st_nlink != 1) return std::nullopt;
  const auto size = static_cast<std::uint64_t>(status.st_size);
  if (size > kMaxShareFileBytes) return std::nullopt;
  return AcceptedFile{name, record.type, size, folder.path / name};
}

std::optional<ReadShare> read_share_request(const std::filesystem::path& share_folder) {
  auto folder = open_share_folder(share_folder);
  if (!folder) return std::nullopt;
  // Only a regular file: a pipe put in its place cannot hold the intake and the lock it runs under.
  auto text = files::read_regular_file_at(folder->fd.get(), "request.json",
                                          files::FileRules{kMaxShareRequestBytes, true});
  if (!text) return std::nullopt;
  auto record = parse_share_request(std::string_view(reinterpret_cast<const char*>(text->data()), text->size()));
  if (!record) return std::nullopt;
  ReadShare share;
  share.request.subject = std::move(record->subject);
  share.request.body = std::move(record->body);
  for (const ShareFile& file : record->files) {
    if (share.files.size() == kMaxShareFiles) break;
    if (auto accepted = accept_share_file(*folder, file)) share.files.push_back(std::move(*accepted));
  }
  return share;
}

}  // namespace glintmere
