#pragma once
// A download environment for tests: a clock the test moves, a Downloads folder it chooses (or none),
// a fixed wall clock and the notices recorded instead of shown.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "src/downloads/download_environment.hpp"
#include "src/downloads/download_notice.hpp"

namespace glintmere::testing {

struct FakeDownloadSystem {
  std::mutex mutex;
  std::optional<std::filesystem::path> downloads;
  DownloadInstant now = DownloadInstant{} + std::chrono::hours(1);
  std::chrono::system_clock::time_point wall = std::chrono::system_clock::time_point{std::chrono::milliseconds(1700000000123)};
  std::vector<DownloadNotice> notices;

  void advance(std::chrono::milliseconds by) {
    std::lock_guard lock(mutex);
    now += by;
  }
  std::vector<DownloadNotice> shown() {
    std::lock_guard lock(mutex);
    return notices;
  }
};

inline DownloadEnvironment fake_environment(const std::shared_ptr<FakeDownloadSystem>& system) {
  DownloadEnvironment environment;
  environment.downloads_folder = [system] {
    std::lock_guard lock(system->mutex);
    return system->downloads;
  };
  environment.now = [system] {
    std::lock_guard lock(system->mutex);
    return system->now;
  };
  environment.wall_now = [system] {
    std::lock_guard lock(system->mutex);
    return system->wall;
  };
  environment.notify = [system](std::string title, std::string body) {
    std::lock_guard lock(system->mutex);
    system->notices.push_back({std::move(title), std::move(body)});
  };
  return environment;
}

}  // namespace glintmere::testing
