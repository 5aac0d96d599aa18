#pragma once
// Mail requests waiting for the page, under their one lock.
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace glintmere {

// One shared file as the page sees it.
struct MailFile {
  std::string id;  // "file-" and the counter value
  std::string name;
  std::string type;
  std::uint64_t size = 0;
  bool operator==(const MailFile&) const = default;
};

struct MailRequest {
  std::optional<std::string> link;
  std::optional<std::string> subject;
  std::optional<std::string> body;
  std::vector<MailFile> files;
  bool operator==(const MailRequest&) const = default;
};

// Where a waiting file lies. Several entries may name one folder.
struct WaitingFile {
  std::filesystem::path path;
  std::filesystem::path folder;
};

inline constexpr std::size_t kMaxWaitingRequests = 10;

struct Waiting {
  std::mutex lock;
  std::deque<MailRequest> requests;            // oldest first, at most kMaxWaitingRequests
  std::map<std::string, WaitingFile> files;    // by file id
  std::uint64_t next_file = 0;                 // never reset, so an id is never given twice in a run
  // Share folders with reads of their files still running. The read that ends a folder's last entry
  // leaves its removal to the last of these to finish.
  struct FolderReads {
    std::size_t running = 0;
    bool remove_when_done = false;
  };
  std::map<std::filesystem::path, FolderReads> reading;
};

}  // namespace glintmere
