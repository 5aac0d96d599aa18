#pragma once
// What the download commands and the download handler ask of the system, gathered so that tests can
// put their own clock, folder and notices in its place.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "src/downloads/download_state.hpp"

namespace glintmere {

struct DownloadEnvironment {
  // The user's Downloads folder; none when there is no home folder.
  std::function<std::optional<std::filesystem::path>()> downloads_folder;
  // The monotonic clock of choice deadlines.
  std::function<DownloadInstant()> now;
  // The wall clock, for the last-resort unique name.
  std::function<std::chrono::system_clock::time_point()> wall_now;
  // Shows a notification with a title and a body; whether it could be shown is not looked at.
  std::function<void(std::string title, std::string body)> notify;
};

// The real ones: "Downloads" in the home folder (made when it is missing, so a fresh account can
// download), the steady and system clocks, and the shell's notification facility.
DownloadEnvironment system_download_environment();

}  // namespace glintmere
