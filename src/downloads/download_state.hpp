#pragma once
// The download state registered at start-up: the downloads under way, the choices the page had the
// user make for coming downloads, and the flag that allows one file picker at a time.
// Lock order: a finished download takes "downloads lock" before "download choices lock"; nothing
// waits for "downloads lock" while it holds "download choices lock".
#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "url/url.hpp"

namespace glintmere {

// Deadlines of choices are read on the monotonic clock, which does not count time asleep.
using DownloadClock = std::chrono::steady_clock;
using DownloadInstant = DownloadClock::time_point;

// How long a folder batch or a save-panel choice waits for its download, from the user's answer on.
inline constexpr std::chrono::seconds kChoiceLifetime{120};

// One routed download that has not ended.
struct InFlightDownload {
  std::filesystem::path path;                       // where the web view writes it
  std::optional<std::filesystem::path> final_path;  // a save-panel download: moved here on success
};

// Downloads under way, under "downloads lock": per URL (its serialization), in the order they were
// requested. A URL has an entry only while its list is not empty.
struct InFlight {
  std::mutex downloads_lock;
  std::unordered_map<std::string, std::vector<InFlightDownload>> downloads;
};

// One attachment of a folder batch: its URL and the safe name it is saved under.
struct BatchEntry {
  url::Url url;
  std::string file_name;
};

// The folder the user picked for a batch of attachments, and the attachments not yet downloaded.
struct Batch {
  std::filesystem::path folder;
  std::vector<BatchEntry> files;
  DownloadInstant deadline;
};

// The exact path the user picked in the save panel for one download.
struct SaveChoice {
  std::filesystem::path path;
  DownloadInstant deadline;
};

// The user's choices for coming downloads, under "download choices lock". `saves` is keyed by the
// URL's serialization, each queue oldest first; `ask_mode` makes the download handler use them.
struct Choices {
  std::mutex download_choices_lock;
  std::optional<Batch> batch;
  std::unordered_map<std::string, std::deque<SaveChoice>> saves;
  bool ask_mode = false;
};

// Set while a folder picker or save panel is open or its answer is being recorded.
struct PickerBusy {
  std::atomic<bool> busy{false};
};

}  // namespace glintmere
