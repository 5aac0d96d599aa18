#include "src/appearance/icon_update.hpp"

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "platform/workspace_icon.hpp"
#include "shell/app_core.hpp"
#include "shell/files/read_file.hpp"
#include "shell/files/replace_file.hpp"
#include "src/appearance/spawn_icon_update.hpp"
#include "src/appearance/stored.hpp"
#include "src/mail_links/mail_link.hpp"
#include "url/utf8.hpp"

namespace glintmere {
namespace {

// A marker holds one short line; anything larger is not one of ours.
constexpr std::uint64_t kMaxMarkerBytes = 4096;

namespace fs = std::filesystem;

// The launch-icon flag: computed by the first icon thread of the run; a thread that comes while it
// is at it waits for its answer.
struct LaunchIconFlag {
  std::once_flag once;
  bool custom = false;
};

// One icon thread at a time changes the bundle's Finder icon and "bundle-icon". Taken before
// "appearance lock".
std::mutex& icon_lock() {
  static std::mutex lock;
  return lock;
}

// The icon threads still running, in this process. Never destroyed: a detached thread may still
// count itself out while the process ends.
struct IconThreads {
  std::mutex lock;
  std::condition_variable changed;
  int running = 0;
  void started() {
    std::lock_guard guard(lock);
    ++running;
  }
  void ended() {
    std::lock_guard guard(lock);
    --running;
    changed.notify_all();
  }
};

IconThreads& icon_threads() {
  static IconThreads& threads = *new IconThreads;
  return threads;
}

bool launch_icon_flag(const shell::AppHandle& app) {
  LaunchIconFlag& flag = app.state().get_or_manage<LaunchIconFlag>();
  std::call_once(flag.once, [&] { flag.custom = note_launch_icon(app); });
  return flag.custom;
}

std::optional<fs::path> config_folder(const shell::AppHandle& app) {
  auto folder = app.config_dir();
  if (!folder) return std::nullopt;
  return *folder;
}

bool is_app_bundle(const fs::path& bundle) {
  const std::string& text = bundle.native();
  return text.size() >= 4 && text.compare(text.size() - 4, 4, ".app") == 0;
}

bool has_custom_icon(const fs::path& bundle) {
  std::error_code error;
  return fs::exists(bundle / platform::kCustomIconFile, error);  // follows links
}

// The whole file, or none when it cannot be read or is not UTF-8.
std::optional<std::string> read_marker(const fs::path& path) {
  auto bytes = files::read_regular_file(path, kMaxMarkerBytes);
  if (!bytes) return std::nullopt;
  std::string text(bytes->begin(), bytes->end());
  if (!url::detail::is_valid_utf8(text)) return std::nullopt;
  return text;
}

// Writes `text` as the whole of `path` (a reader finds the old text or the new one); errors are
// dropped.
void write_marker(const fs::path& path, std::string_view text) {
  (void)files::replace_file(path, text, 0666, files::Durability::Cached, files::Links::follow);
}

void remove_marker(const fs::path& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
}

// Steps 6 to 12: bring the bundle's Finder icon and "bundle-icon" in line with the stored look.
void update_bundle_icon(const shell::AppHandle& app, const IconSystem& system) {
  const Appearance current = copy_stored(app);
  const std::optional<std::string> look_name =
      is_default_look(current) ? std::nullopt : std::optional(current.icon + "-" + current.icon_style);

  const std::optional<fs::path> folder = config_folder(app);
  const std::optional<fs::path> marker_path = folder ? std::optional(*folder / kBundleIconMarker) : std::nullopt;
  const std::optional<std::string> marker = marker_path ? read_marker(*marker_path) : std::nullopt;

  const std::optional<fs::path> bundle = system.main_bundle_path ? system.main_bundle_path() : std::nullopt;
  if (!bundle || !is_app_bundle(*bundle)) return;
  const bool custom_icon = has_custom_icon(*bundle);

  platform::extension::Image image;
  if (look_name) {
    if (marker && custom_icon && trim_white_space(*marker) == *look_name) return;
    const auto png = embedded_icon(current.icon, current.icon_style);
    if (!png) return;
    // Checked, not decoded: the workspace stores it as the PNG it is.
    auto decoded = platform::extension::image_with_data_as_file(*png);
    if (!decoded) return;
    image = std::move(*decoded);
  } else if (!custom_icon) {
    return;
  }

  if (!system.set_icon_for_file(image, *bundle)) {
    std::fprintf(stderr, "[glintmere] could not change the app's own icon at %s\n", bundle->c_str());
    return;
  }
  if (!marker_path) return;
  if (look_name) {
    write_marker(*marker_path, *look_name);
  } else {
    remove_marker(*marker_path);
  }
}

}  // namespace

const IconSystem& icon_system(const shell::AppHandle& app) {
  if (const IconSystem* system = app.try_state<IconSystem>()) return *system;
  app.state().manage<IconSystem>(system_icon_system());
  return *app.try_state<IconSystem>();
}

bool note_launch_icon(const shell::AppHandle& app) {
  const IconSystem& system = icon_system(app);
  const std::optional<fs::path> bundle = system.main_bundle_path ? system.main_bundle_path() : std::nullopt;
  const bool custom = bundle && is_app_bundle(*bundle) && has_custom_icon(*bundle);
  const std::optional<fs::path> folder = config_folder(app);
  if (!folder) return custom;
  if (custom) {
    std::error_code error;
    fs::create_directories(*folder, error);  // 0777 less the umask
    if (!error) write_marker(*folder / kLaunchIconMarker, kLaunchIconText);
  } else {
    remove_marker(*folder / kLaunchIconMarker);
  }
  return custom;
}

void apply_app_icon(const shell::AppHandle& app, const Appearance& look) {
  const IconSystem& system = icon_system(app);
  const bool launch_icon = launch_icon_flag(app);

  std::optional<std::span<const std::uint8_t>> dock_image;
  if (is_default_look(look)) {
    if (launch_icon) dock_image = embedded_icon(kAppIcons[0], kIconStyles[0]);
  } else {
    dock_image = embedded_icon(look.icon, look.icon_style);
  }

  if (system.post_distributed_notification)
    system.post_distributed_notification(app.context().config.app_identifier + std::string(kAppearanceChangedSuffix));

  // The images are static data, so the span outlives the posted call. A failed post is dropped. The
  // queued call holds the application weakly: the main loop that keeps it belongs to the application,
  // so a strong handle in a call that never runs (the loop ended first) would keep both alive forever.
  (void)app.run_on_main_thread([weak = shell::WeakAppHandle(app), dock_image] {
    if (auto live = weak.lock()) set_dock_icon_image(*live, dock_image);
  });

  std::lock_guard lock(icon_lock());
  update_bundle_icon(app, system);
}

void set_dock_icon_image(const shell::AppHandle& app, std::optional<std::span<const std::uint8_t>> png) {
  if (!app.is_main_thread()) return;
  const IconSystem& system = icon_system(app);
  if (system.set_application_icon_image) system.set_application_icon_image(png);
}

void spawn_icon_update(const shell::AppHandle& app) {
  Appearance look = copy_stored(app);
  IconThreads& threads = icon_threads();
  threads.started();
  try {
    // The thread lets go of the application before it counts itself out, so that a waiter knows
    // nothing of it holds the application any more.
    std::thread([&threads, app = std::optional(app), look = std::move(look)]() mutable {
      apply_app_icon(*app, look);
      app.reset();
      threads.ended();
    }).detach();
  } catch (const std::system_error& error) {
    threads.ended();
    shell::fatal("failed to spawn the icon thread", error.what());
  }
}

bool wait_for_icon_threads(std::chrono::milliseconds limit) {
  IconThreads& threads = icon_threads();
  std::unique_lock lock(threads.lock);
  return threads.changed.wait_for(lock, limit, [&] { return threads.running == 0; });
}

}  // namespace glintmere
