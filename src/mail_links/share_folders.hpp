#pragma once
// Where share hand-over folders lie, and their removal.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "shell/files/unique_fd.hpp"

namespace glintmere {

inline constexpr std::string_view kAppGroup = "R7KX2QM4TD.com.glintmere.desktop";
inline constexpr std::chrono::seconds kStaleShareAge{86400};

// The folder "Shares" in the app group's container; none without a container. Asked anew every time:
// nothing is created here and nothing cached.
std::optional<std::filesystem::path> group_container();

// A hand-over folder taken out of its share id's name, waiting to be emptied and removed.
struct DetachedFolder {
  files::UniqueFd parent;  // Shares, opened without following a link
  std::string name;        // its private name in there
};

// The first half of a removal: renames the folder at `path` to a private name in the same folder, so
// that a share link taken again from now on finds no folder instead of one whose files are about to
// go. Cheap, for callers that decide the removal under a lock. A link in the folder's place is
// removed itself at once (none); a plain file stays (none).
std::optional<DetachedFolder> detach_share_folder(const std::filesystem::path& path);

// The second half: removes the detached folder and everything in it, never following a link. Errors
// are dropped.
void remove_detached_folder(DetachedFolder folder);

// Both halves at once.
void remove_share_folder(const std::filesystem::path& path);

// The private name a folder is detached under: ".removing-", the share id, "-" and a number. A removal
// cut short (the program ended meanwhile) leaves such a folder, which the start-up sweep takes like a
// share folder.
bool is_detached_name(std::string_view name);

// Removes, from `container`, the entries named like a share id (or detached from one) whose
// modification time is more than kStaleShareAge before `now`.
void remove_stale_shares_in(const std::filesystem::path& container, std::chrono::system_clock::time_point now);

// The start-up sweep of the group container, against the real-time clock.
void remove_stale_shares();

}  // namespace glintmere
