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

// Where a requested download goes, made the download's own on disk; none when no place could be.
std::optional<InFlightDownload> claim_place(const DownloadTarget& target, const shell::DownloadRequested& requested,
                                            const std::filesystem::path& downloads, const ReservedPaths& reserved,
                                            const DownloadEnvironment& environment) {
  const std::string_view partial = requested.partial_suffix;
  auto unique = [&](const std::filesystem::path& folder, const std::filesystem::path& name) {
    return unique_destination(folder, name, reserved, partial, environment.wall_now);
  };
  InFlightDownload routed;
  if (std::holds_alternative<ToDownloadsFolder>(target)) {
    // The whole proposed path goes in: only its last segment survives as the name.
    const std::string name = sanitize_file_name(url::detail::replace_invalid_utf8(requested.destination.native()));
    auto path = unique(downloads, name);
    if (!path) return std::nullopt;
    routed.path = std::move(*path);
  } else if (auto* batch = std::get_if<ToBatchFolder>(&target)) {
    auto path = unique(batch->folder, batch->file_name);
    if (!path) return std::nullopt;
    routed.path = std::move(*path);
  } else {
    const std::filesystem::path& chosen = std::get<ToChosenPath>(target).path;
    const std::filesystem::path parent = chosen.parent_path();
    if (parent.empty() || parent == chosen) {
      if (path_taken(chosen, reserved) || claim_destination(chosen, partial) != Claim::made) return std::nullopt;
      routed.path = chosen;
    } else {
      // Written beside a file that is already there, and moved over it only once it has succeeded.
      std::filesystem::path name = chosen.filename();
      if (name.empty()) name = "download";
      auto path = unique(parent, name);
      if (!path) return std::nullopt;
      routed.path = std::move(*path);
      routed.final_path = chosen;
    }
  }
  return routed;
}

bool route_requested(const shell::AppHandle& app, shell::DownloadRequested& requested,
                     const DownloadEnvironment& environment) {
  const auto downloads = environment.downloads_folder();
  if (!downloads) return false;
  Choices& choices = app.state().get_or_manage<Choices>();
  InFlight& in_flight = app.state().get_or_manage<InFlight>();

  const std::string key = url_key(requested.url);
  DownloadTarget target = decide_target(choices, key, environment.now());

  {
    // Uniqueness, the destination and the record are one step under "downloads lock", so two
    // downloads under way never share a path.
    std::lock_guard lock(in_flight.downloads_lock);
    if (auto routed = claim_place(target, requested, *downloads, in_flight.reserved, environment)) {
      requested.destination = routed->path;
      in_flight.reserved.insert(routed->path);
      in_flight.downloads[key].push_back(std::move(*routed));
      return true;
    }
  }
  // No place of its own: the web view is not let near a name that may hold someone's file, and the
  // download ends here, as a failed one.
  DownloadNotice notice = download_notice(false, std::nullopt);
  environment.notify(std::move(notice.title), std::move(notice.body));
  return false;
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
  InFlight& in_flight = app.state().get_or_manage<InFlight>();
  Choices& choices = app.state().get_or_manage<Choices>();
  {
    const std::string key = url_key(finished.url);
    // "downloads lock" first, then "download choices lock"; released in the other order.
    std::lock_guard downloads(in_flight.downloads_lock);
    std::lock_guard download_choices(choices.download_choices_lock);

    std::optional<InFlightDownload> taken;
    if (auto entry = in_flight.downloads.find(key); entry != in_flight.downloads.end()) {
      taken = take_finished(entry->second, finished.path);
      if (taken && entry->second.empty()) in_flight.downloads.erase(entry);
    }
    if (taken) in_flight.reserved.erase(in_flight.reserved.find(taken->path));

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
      (void)take_saved_choice(choices, key);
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
