#pragma once
// Where share hand-over folders lie, and their removal.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string_view>

namespace glintmere {

inline constexpr std::string_view kAppGroup = "R7KX2QM4TD.com.glintmere.desktop";
inline constexpr std::chrono::seconds kStaleShareAge{86400};

// The folder "Shares" in the app group's container; none without a container. Asked anew every time:
// nothing is created here and nothing cached.
std::optional<std::filesystem::path> group_container();

// Removes a hand-over folder and everything in it without following any symbolic link: a link in its
// place is removed itself, a plain file stays. Errors are dropped.
void remove_share_folder(const std::filesystem::path& path);

// Removes, from `container`, the entries named like a share id whose modification time is more than
// kStaleShareAge before `now`.
void remove_stale_shares_in(const std::filesystem::path& container, std::chrono::system_clock::time_point now);

// The start-up sweep of the group container, against the real-time clock.
void remove_stale_shares();

}  // namespace glintmere
