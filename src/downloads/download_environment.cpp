#include "src/downloads/download_environment.hpp"

#include <system_error>
#include <utility>

#include "platform/home_folder.hpp"
#include "platform/notifications/show_notification.hpp"

namespace glintmere {

DownloadEnvironment system_download_environment() {
  DownloadEnvironment environment;
  environment.downloads_folder = []() -> std::optional<std::filesystem::path> {
    auto home = platform::home_folder();
    if (!home) return std::nullopt;
    std::filesystem::path folder = *home / "Downloads";
    // A folder that cannot be made shows up as a failed download, which says so.
    std::error_code ignored;
    std::filesystem::create_directory(folder, ignored);
    return folder;
  };
  environment.now = [] { return DownloadClock::now(); };
  environment.wall_now = [] { return std::chrono::system_clock::now(); };
  environment.notify = [](std::string title, std::string body) {
    platform::show_notification(std::move(title), std::move(body));
  };
  return environment;
}

}  // namespace glintmere
