#include "src/downloads/download_commands.hpp"

#include <mutex>
#include <optional>
#include <utility>

#include "src/dialog/ask_on_main_thread.hpp"
#include "src/downloads/download_choices.hpp"
#include "src/downloads/file_pickers.hpp"
#include "src/downloads/picker_claim.hpp"
#include "src/downloads/safe_file_name.hpp"
#include "src/downloads/same_origin_url.hpp"
#include "src/main/origin.hpp"

namespace glintmere {
namespace {

constexpr std::size_t kMaxBatchFiles = 1000;

// The chosen path, or none for a cancel and for an answer that never came back (the "[dialog] "
// line has been written then).
std::optional<std::filesystem::path> picked(std::optional<shell::PickedPath> answer) {
  if (!answer || !*answer) return std::nullopt;
  return std::move(**answer);
}

}  // namespace

std::expected<void, std::string> set_download_mode(Choices& choices, std::string_view mode) {
  bool ask;
  if (mode == "ask") {
    ask = true;
  } else if (mode == "downloads") {
    ask = false;
  } else {
    return std::unexpected("Unknown download mode: " + std::string(mode));
  }
  std::lock_guard lock(choices.download_choices_lock);
  choices.ask_mode = ask;
  return {};
}

asio::awaitable<bool> begin_download_batch(shell::AppHandle app, std::vector<BatchFile> files,
                                           DownloadEnvironment environment) {
  if (files.empty() || files.size() > kMaxBatchFiles) co_return false;
  const Origin* origin = app.try_state<Origin>();
  auto* choices = app.try_state<Choices>();
  auto* picker = app.try_state<PickerBusy>();
  if (!origin || !choices || !picker) co_return false;

  std::vector<BatchEntry> entries;
  entries.reserve(files.size());
  for (const BatchFile& file : files) {
    auto url = same_origin_url(file.url, origin->url);
    if (!url) co_return false;
    entries.push_back({std::move(*url), sanitize_file_name(file.filename)});
  }

  // Released when this task ends, however it ends: also when it is dropped while the picker is open.
  auto claim = PickerClaim::claim(*picker);
  if (!claim) co_return false;

  MainThreadQuestion<shell::PickedPath> show = [app, start = environment.downloads_folder()](
                                                   runtime::Sender<shell::PickedPath> reply) {
    show_folder_picker(app, start, std::move(reply));
  };
  auto folder = picked(co_await ask_on_main_thread(app, std::move(show)));
  if (!folder) co_return false;

  const DownloadInstant answered = environment.now();
  {
    std::lock_guard lock(choices->download_choices_lock);
    choices->batch = Batch{std::move(*folder), std::move(entries), answered + kChoiceLifetime};
  }
  co_return true;
}

asio::awaitable<bool> choose_save_path(shell::AppHandle app, std::string url, std::string filename,
                                       DownloadEnvironment environment) {
  const Origin* origin = app.try_state<Origin>();
  auto* choices = app.try_state<Choices>();
  auto* picker = app.try_state<PickerBusy>();
  if (!origin || !choices || !picker) co_return false;
  auto parsed = same_origin_url(url, origin->url);
  if (!parsed) co_return false;

  auto claim = PickerClaim::claim(*picker);
  if (!claim) co_return false;

  MainThreadQuestion<shell::PickedPath> show = [app, start = environment.downloads_folder(),
                                                proposed = sanitize_file_name(filename)](
                                                   runtime::Sender<shell::PickedPath> reply) {
    show_save_panel(app, proposed, start, std::move(reply));
  };
  // The path as the person chose it: a name typed there is theirs and is not made over.
  auto path = picked(co_await ask_on_main_thread(app, std::move(show)));
  if (!path) co_return false;

  {
    std::lock_guard lock(choices->download_choices_lock);
    const DownloadInstant now = environment.now();
    prune_expired_choices(*choices, now);
    choices->saves[std::string(parsed->href())].push_back(SaveChoice{std::move(*path), now + kChoiceLifetime});
  }
  co_return true;
}

}  // namespace glintmere
