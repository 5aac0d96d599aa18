#pragma once
// Reading a share hand-over folder: its request.json and the files it names, under the program's own
// acceptance rules.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/share_limits.hpp"
#include "shell/files/unique_fd.hpp"
#include "shell/json/record.hpp"
#include "src/mail_links/waiting.hpp"

namespace glintmere {

// The hand-over's limits, shared with the Share tool. A request.json over kMaxShareRequestBytes is
// refused unread, as an unreadable one is.
using platform::kMaxShareFileBytes;
using platform::kMaxShareFiles;
using platform::kMaxShareRequestBytes;

struct ShareFile {
  std::string name;
  std::string type;
  bool operator==(const ShareFile&) const = default;
};

struct ShareRequest {
  std::optional<std::string> subject;
  std::optional<std::string> body;
  std::vector<ShareFile> files;
  bool operator==(const ShareRequest&) const = default;
};

inline auto json_record(std::type_identity<ShareFile>) {
  return json::record<ShareFile>("ShareFile", json::array_form(1, 2), json::required_field("name", &ShareFile::name),
                                 json::optional_field("type", &ShareFile::type));
}

inline auto json_record(std::type_identity<ShareRequest>) {
  return json::record<ShareRequest>("ShareRequest", json::array_form(2, 3),
                                    json::optional_field("subject", &ShareRequest::subject),
                                    json::optional_field("body", &ShareRequest::body),
                                    json::optional_field("files", &ShareRequest::files));
}

// request.json's text as a ShareRequest: a duplicate key, a wrong type or trailing text is an error.
std::expected<ShareRequest, std::string> parse_share_request(std::string_view text);

// A share folder opened without following a link, from Shares opened the same way, so that request.json
// and the files are reached only inside it. `path` is the folder's name in Shares, as waiting files
// name it.
struct ShareFolder {
  files::UniqueFd fd;
  std::filesystem::path path;
};

// The folder at `share_folder` (Shares joined with a share id), or the errno of what refused it.
std::expected<ShareFolder, int> open_share_folder(const std::filesystem::path& share_folder);

struct AcceptedFile {
  std::string name;
  std::string type;
  std::uint64_t size = 0;
  std::filesystem::path path;
};

// The record's file when it passes the name rules and is a regular file of at most kMaxShareFileBytes
// with no other hard link, its status read in the folder without following a link; none otherwise.
std::optional<AcceptedFile> accept_share_file(const ShareFolder& folder, const ShareFile& record);

struct ReadShare {
  MailRequest request;  // no link, the record's subject and body, no files yet
  std::vector<AcceptedFile> files;
};

// The folder's request and its first kMaxShareFiles accepted files; none when the folder is a link,
// or request.json is missing, unreadable, a link, linked elsewhere too, larger than
// kMaxShareRequestBytes or not accepted by the reader.
std::optional<ReadShare> read_share_request(const std::filesystem::path& share_folder);

}  // namespace glintmere
