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

#include "shell/json/record.hpp"
#include "src/mail_links/waiting.hpp"

namespace glintmere {

inline constexpr std::uint64_t kMaxShareFileBytes = 52428800;
inline constexpr std::size_t kMaxShareFiles = 20;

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

struct AcceptedFile {
  std::string name;
  std::string type;
  std::uint64_t size = 0;
  std::filesystem::path path;
};

// The record's file when it passes the name rules and is a regular file of at most kMaxShareFileBytes,
// its status read without following a link; none otherwise. No path is built from a rejected name.
std::optional<AcceptedFile> accept_share_file(const std::filesystem::path& share_folder, const ShareFile& record);

struct ReadShare {
  MailRequest request;  // no link, the record's subject and body, no files yet
  std::vector<AcceptedFile> files;
};

// The folder's request and its first kMaxShareFiles accepted files; none when request.json is missing,
// unreadable or not accepted by the reader.
std::optional<ReadShare> read_share_request(const std::filesystem::path& share_folder);

}  // namespace glintmere
