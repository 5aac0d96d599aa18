#include "shell/window_state/window_state_store.hpp"

#include <system_error>

#include "shell/files/read_file.hpp"
#include "shell/files/replace_file.hpp"

namespace glintmere::shell {
namespace {

// A few numbers per window; a larger file is not one this program wrote.
constexpr std::uint64_t kMaxStatesFileBytes = 1024 * 1024;

// The saved states' text; "" (no states) when there is no file to read.
std::string read_states_text(const std::filesystem::path& path) {
  auto bytes = files::read_regular_file(path, kMaxStatesFileBytes);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

}  // namespace

WindowStateStore::WindowStateStore(WindowStateOptions options, std::filesystem::path file)
    : options_(std::move(options)), file_(std::move(file)) {
  if (auto states = read_window_states(read_states_text(file_))) states_ = std::move(*states);
}

bool WindowStateStore::tracks(std::string_view label) const { return !options_.filter || options_.filter(label); }

WindowState WindowStateStore::masked(WindowState state) const {
  const unsigned flags = options_.flags;
  if (!(flags & kStateSize)) state.size.reset();
  if (!(flags & kStatePosition)) state.position.reset();
  if (!(flags & kStateMaximized)) state.maximized.reset();
  if (!(flags & kStateVisible)) state.visible.reset();
  if (!(flags & kStateDecorations)) state.decorated.reset();
  if (!(flags & kStateFullscreen)) state.fullscreen.reset();
  return state;
}

std::optional<WindowState> WindowStateStore::saved(std::string_view label) const {
  if (!tracks(label)) return std::nullopt;
  std::lock_guard lock(mutex_);
  auto found = states_.find(std::string(label));
  if (found == states_.end()) return std::nullopt;
  return masked(found->second);
}

bool WindowStateStore::record(const std::string& label, const WindowState& captured) {
  if (!tracks(label)) return false;
  const WindowState update = masked(captured);
  std::lock_guard lock(mutex_);
  WindowState& entry = states_[label];
  const WindowState before = entry;
  // Fields another configuration of the store may have written stay out of the file from now on.
  entry = masked(entry);
  if (update.size) entry.size = update.size;
  if (update.position) entry.position = update.position;
  if (update.maximized) entry.maximized = update.maximized;
  if (update.visible) entry.visible = update.visible;
  if (update.decorated) entry.decorated = update.decorated;
  if (update.fullscreen) entry.fullscreen = update.fullscreen;
  return entry != before;
}

std::expected<void, std::string> WindowStateStore::save() const {
  std::string text;
  {
    std::lock_guard lock(mutex_);
    text = write_window_states(states_);
  }
  std::error_code error;
  std::filesystem::create_directories(file_.parent_path(), error);
  if (error) return std::unexpected("cannot create " + file_.parent_path().string() + ": " + error.message());

  // Written beside the file and renamed over it, so a crash mid-write never leaves half a file; the
  // state of the windows is not worth a flush to the disk at every move.
  return files::replace_file(file_, text, 0600, files::Durability::Cached, files::Links::follow);
}

std::shared_ptr<WindowStateStore> open_window_state_store(WindowStateOptions options,
                                                          const std::filesystem::path& config_dir) {
  std::filesystem::path file = config_dir / options.filename;
  return std::make_shared<WindowStateStore>(std::move(options), std::move(file));
}

}  // namespace glintmere::shell
