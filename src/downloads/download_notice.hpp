#pragma once
// The notice that tells how a download ended.
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

namespace glintmere {

struct DownloadNotice {
  std::string title;
  std::string body;
  bool operator==(const DownloadNotice&) const = default;
};

// For test failure messages.
inline std::ostream& operator<<(std::ostream& out, const DownloadNotice& notice) {
  return out << '"' << notice.title << "\" / \"" << notice.body << '"';
}

// "Downloaded" with "{name}, in {folder}" (or only the name when its folder has none, or "The file
// was saved." when `saved` is unknown or names no file); "Download failed" with "The file could not
// be saved." Names are taken as text, invalid UTF-8 as U+FFFD.
DownloadNotice download_notice(bool success, const std::optional<std::filesystem::path>& saved);

}  // namespace glintmere
