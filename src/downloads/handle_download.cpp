#include "src/downloads/handle_download.hpp"

#include <unistd.h>

#include <mutex>
#include <system_error>
#include <variant>

#include "src/downloads/download_choices.hpp"
#include "src/downloads/download_notice.hpp"
#include "src/downloads/download_state.hpp"
#include "src/downloads/safe_file_name.hpp"
#include "src/downloads/unique_destination.hpp"
#include "url/url.hpp"
#include "url/utf8.hpp"

namespace glintmere {
namespace {

// Where one requested download goes, decided under "download choices lock".
struct ToDownloadsFolder {};
struct ToBatchFolder {
  std::filesystem::path folder;
  std::string file_name;
};
struct ToChosenPath {
  std::filesystem::path path;
};
using DownloadTarget = std::variant<ToDownloadsFolder, ToBatchFolder, ToChosenPath>;

// The key of a download's URL: its serialization by our parser, which is how the page's URLs were
// recorded; the web view's own text when it does not parse.
std::string url_key(const std::string& url) {
  auto parsed = url::parse(url);
  return parsed ? std::string(parsed->href()) : url;
}

DownloadTarget decide_target(Choices& choices, const std::string& key, DownloadInstant now) {
  std::lock_guard lock(choices.download_choices_lock);
  prune_expired_choices(choices, now);
  if (choices.ask_mode) {
    if (auto chosen = take_saved_choice(choices, key)) return ToChosenPath{std::move(*chosen)};
  }
  if (!choices.batch) return ToDownloadsFolder{};
  Batch& batch = *choices.batch;
  if (now >= batch.deadline) {
    choices.batch.reset();
    return ToDownloadsFolder{};
  }
  for (auto entry = batch.files.begin(); entry != batch.files.end(); ++entry) {
    if (entry->url.href() != key) continue;
    ToBatchFolder target{batch.folder, std::move(entry->file_name)};
    batch.files.erase(entry);
    if (batch.files.empty()) choices.batch.reset();
    return target;
  }
  return ToDownloadsFolder{};
}

bool route_requested(const shell::AppHandle& app, shell::DownloadRequested& requested,
                     const DownloadEnvironment& environment) {
  const auto downloads = environment.downloads_folder();
  if (!downloads) return false;
  auto* choices = app.try_state<Choices>();
  auto* in_flight = app.try_state<InFlight>();
  if (!choices || !in_flight) return false;

  const std::string key = url_key(requested.url);
  DownloadTarget target = decide_target(*choices, key, environment.now());

  // Uniqueness, the destination and the record are one step under "downloads lock", so two
  // downloads under way never share a path.
  std::lock_guard lock(in_flight->downloads_lock);
  std::vector<std::filesystem::path> reserved;
  for (const auto& [url, list] : in_flight->downloads)
    for (const auto& download : list) reserved.push_back(download.path);

  InFlightDownload routed;
  if (std::holds_alternative<ToDownloadsFolder>(target)) {
    // The whole proposed path goes in: only its last segment survives as the name.
    const std::string name = sanitize_file_name(url::detail::replace_invalid_utf8(requested.destination.native()));
    routed.path = unique_destination(*downloads, name, reserved, environment.wall_now);
  } else if (auto* batch = std::get_if<ToBatchFolder>(&target)) {
    routed.path = unique_destination(batch->folder, batch->file_name, reserved, environment.wall_now);
  } else {
    const std::filesystem::path& chosen = std::get<ToChosenPath>(target).path;
    const std::filesystem::path parent = chosen.parent_path();
    if (parent.empty() || parent == chosen) {
      routed.path = chosen;
    } else {
      // Written beside a file that is already there, and moved over it only once it has succeeded.
      std::filesystem::path name = chosen.filename();
      if (name.empty()) name = "download";
      routed.path = unique_destination(parent, name, reserved, environment.wall_now);
      routed.final_path = chosen;
    }
  }
  requested.destination = routed.path;
  in_flight->downloads[key].push_back(std::move(routed));
  return true;
}

// Takes the download that ended out of `list`, as the finished event names it.
std::optional<InFlightDownload> take_finished(std::vector<InFlightDownload>& list,
                                              const std::optional<std::filesystem::path>& written) {
  auto taken = list.begin();
  if (!written) {
    // Which one ended is unknown: none of them may be moved onto a chosen path any more.
    if (list.size() >= 2)
      for (auto& download : list) download.final_path.reset();
  } else {
    taken = std::find_if(list.begin(), list.end(), [&](const InFlightDownload& d) { return d.path == *written; });
  }
  if (taken == list.end()) return std::nullopt;
  InFlightDownload download = std::move(*taken);
  list.erase(taken);
  return download;
}

bool route_finished(const shell::AppHandle& app, const shell::DownloadFinished& finished,
                    const DownloadEnvironment& environment) {
  std::optional<std::filesystem::path> saved;
  auto* in_flight = app.try_state<InFlight>();
  auto* choices = app.try_state<Choices>();
  if (in_flight && choices) {
    const std::string key = url_key(finished.url);
    // "downloads lock" first, then "download choices lock"; released in the other order.
    std::lock_guard downloads(in_flight->downloads_lock);
    std::lock_guard download_choices(choices->download_choices_lock);

    std::optional<InFlightDownload> taken;
    if (auto entry = in_flight->downloads.find(key); entry != in_flight->downloads.end()) {
      taken = take_finished(entry->second, finished.path);
      if (taken && entry->second.empty()) in_flight->downloads.erase(entry);
    }

    if (taken && taken->final_path) {
      const std::filesystem::path& chosen = *taken->final_path;
      if (finished.success) {
        saved = taken->path;
        if (!(chosen == taken->path)) {
          // rename(2) replaces the chosen file in one step and never writes through a link there.
          std::error_code failed;
          std::filesystem::rename(taken->path, chosen, failed);
          if (!failed) saved = chosen;
        }
      } else if (!(chosen == taken->path)) {
        // The partial file beside the chosen one goes; the chosen one stays as it was.
        (void)::unlink(taken->path.c_str());
      }
    } else if (taken) {
      if (finished.success) saved = taken->path;
    } else if (finished.success) {
      saved = finished.path;
    } else if (!finished.path) {
      // A download that failed before it had a path used up the save choice made for it.
      (void)take_saved_choice(*choices, key);
    }
  }
  DownloadNotice notice = download_notice(finished.success, saved);
  environment.notify(std::move(notice.title), std::move(notice.body));
  return true;
}

}  // namespace

bool handle_download(const shell::AppHandle& app, shell::DownloadEvent& event, const DownloadEnvironment& environment) {
  if (auto* requested = std::get_if<shell::DownloadRequested>(&event))
    return route_requested(app, *requested, environment);
  return route_finished(app, std::get<shell::DownloadFinished>(event), environment);
}

}  // namespace glintmere
