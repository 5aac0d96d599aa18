#include "src/appearance/appearance_store.hpp"

#include <string_view>
#include <system_error>

#include "shell/files/read_file.hpp"
#include "shell/files/replace_file.hpp"
#include "src/appearance/appearance_file.hpp"
#include "src/appearance/stored.hpp"

namespace glintmere {

std::optional<std::filesystem::path> appearance_path(const shell::AppHandle& app) {
  auto folder = app.config_dir();
  if (!folder) return std::nullopt;
  return *folder / "appearance.json";
}

std::expected<void, std::string> save_appearance(const shell::AppHandle& app, const Appearance& look) {
  const std::optional<std::filesystem::path> path = appearance_path(app);
  if (!path) return std::unexpected(kNoConfigFolder);
  std::error_code error;
  std::filesystem::create_directories(path->parent_path(), error);
  if (error) return std::unexpected("cannot create " + path->parent_path().string() + ": " + error.message());
  // Never torn (a reader, the Dock tile among them, finds the old file or the new one), but not
  // flushed: the page waits for this write, and a power cut losing the latest look only brings back
  // the one before. A link in its place is the user's way of keeping settings elsewhere: the file it
  // leads to is replaced and the link stays.
  return files::replace_file(*path, appearance_file_text(look), 0666, files::Durability::Cached,
                             files::Links::follow);
}

// The settings file is a few short keys; a larger one is unreadable, as a missing one is.
constexpr std::uint64_t kMaxAppearanceFileBytes = 64 * 1024;

Appearance read_stored_appearance(const shell::AppHandle& app) {
  const std::optional<std::filesystem::path> path = appearance_path(app);
  if (!path) return default_appearance();
  auto bytes = files::read_regular_file(*path, kMaxAppearanceFileBytes);
  if (!bytes) return default_appearance();
  auto look = read_appearance_file(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  if (!look) return default_appearance();
  return sanitize_appearance(std::move(*look));
}

void load_appearance(const shell::AppHandle& app) { app.state().manage<Stored>(read_stored_appearance(app)); }

std::expected<void, std::string> change_appearance(const shell::AppHandle& app,
                                                   const std::function<void(Appearance&)>& edit) {
  Stored& stored = stored_appearance(app);
  std::lock_guard lock(stored.appearance_lock);
  Appearance next = stored.record;
  edit(next);
  next = sanitize_appearance(std::move(next));
  if (auto saved = save_appearance(app, next); !saved) return saved;
  stored.record = std::move(next);
  return {};
}

Stored& stored_appearance(const shell::AppHandle& app) {
  if (Stored* stored = app.try_state<Stored>()) return *stored;
  load_appearance(app);
  return *app.try_state<Stored>();
}

Appearance copy_stored(const shell::AppHandle& app) {
  Stored& stored = stored_appearance(app);
  std::lock_guard lock(stored.appearance_lock);
  return stored.record;
}

}  // namespace glintmere
