#include "platform/autostart.hpp"

#include <gio/gdesktopappinfo.h>
#include <glib.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/home_folder.hpp"
#include "platform/workspace.hpp"
#include "shell/files/read_file.hpp"
#include "shell/files/replace_file.hpp"

namespace glintmere::platform {
namespace {

// An entry is a few lines; a larger file is not one a desktop would start from.
constexpr std::uint64_t kMaxEntryBytes = 64 * 1024;

constexpr char kGnomeEnabledKey[] = "X-GNOME-Autostart-enabled";

struct KeyFileFree {
  void operator()(GKeyFile* file) const { g_key_file_free(file); }
};
using KeyFile = std::unique_ptr<GKeyFile, KeyFileFree>;

// Whether a session would start the entry at all, as GIO reads it for the sessions that use it: an
// application whose program is there and whose command line can be read. GIO looks for the program
// before it undoes the Exec key's "%%", so a path holding '%' is refused however it is written; a
// path that is not UTF-8 leaves no command line.
bool session_accepts(GKeyFile* file) {
  GDesktopAppInfo* app = g_desktop_app_info_new_from_keyfile(file);
  if (app == nullptr) return false;
  const bool runs = g_app_info_get_commandline(G_APP_INFO(app)) != nullptr;
  g_object_unref(app);
  return runs;
}

// Joins `name` to `folder` as one string, with one separator between them.
void append_name(std::string& folder, std::string_view name) {
  if (!folder.ends_with('/')) folder += '/';
  folder += name;
}

// XDG Base Directory Specification: a relative XDG_CONFIG_HOME is invalid and ignored. Asked anew at
// every call, unlike GLib's cached g_get_user_config_dir.
std::expected<std::string, std::string> config_home() {
  if (const char* set = std::getenv("XDG_CONFIG_HOME"); set != nullptr && set[0] == '/') return std::string(set);
  const auto home = home_folder();
  if (!home) return std::unexpected("There is no home folder to keep the login items in");
  std::string folder = home->native();
  append_name(folder, ".config");
  return folder;
}

// A boolean key that is present and says `value` ("true" or "false", as desktop entries write them).
bool says(GKeyFile* file, const char* key, bool value) {
  GError* error = nullptr;
  const gboolean read = g_key_file_get_boolean(file, G_KEY_FILE_DESKTOP_GROUP, key, &error);
  if (error) {
    g_clear_error(&error);
    return false;
  }
  return (read != FALSE) == value;
}

}  // namespace

std::expected<std::filesystem::path, std::string> autostart_entry_path(std::string_view identifier) {
  auto folder = config_home();
  if (!folder) return std::unexpected(folder.error());
  // Composed as one string and made a path once: some commands read this entry on every call, and
  // composing a path part by part splits it into components at every step.
  std::string file = std::move(*folder);
  append_name(file, "autostart");
  append_name(file, identifier);
  file += ".desktop";
  return std::filesystem::path(std::move(file));
}

std::expected<void, std::string> enable_autostart(const AutostartEntry& entry) {
  auto path = autostart_entry_path(entry.identifier);
  if (!path) return std::unexpected(path.error());
  std::string exec = desktop_exec_argument(entry.executable.string());
  for (const std::string& arg : entry.args) exec += " " + desktop_exec_argument(arg);
  const std::string refused = "The session cannot start " + entry.executable.string() + " at login";
  // A key file is UTF-8 text: other bytes could not be written, let alone read back.
  if (!g_utf8_validate(exec.data(), static_cast<gssize>(exec.size()), nullptr)) return std::unexpected(refused);

  KeyFile file(g_key_file_new());
  const char* group = G_KEY_FILE_DESKTOP_GROUP;
  g_key_file_set_string(file.get(), group, G_KEY_FILE_DESKTOP_KEY_TYPE, G_KEY_FILE_DESKTOP_TYPE_APPLICATION);
  g_key_file_set_string(file.get(), group, G_KEY_FILE_DESKTOP_KEY_NAME, entry.name.c_str());
  g_key_file_set_string(file.get(), group, G_KEY_FILE_DESKTOP_KEY_EXEC, exec.c_str());
  g_key_file_set_boolean(file.get(), group, kGnomeEnabledKey, TRUE);
  // Checked before anything is written: an entry the session would refuse is no launch at login, and
  // one that was there stays as it was.
  if (!session_accepts(file.get())) return std::unexpected(refused);
  gsize length = 0;
  std::unique_ptr<gchar, decltype(&g_free)> text(g_key_file_to_data(file.get(), &length, nullptr), g_free);

  std::error_code error;
  std::filesystem::create_directories(path->parent_path(), error);
  if (error) return std::unexpected("cannot create " + path->parent_path().string() + ": " + error.message());
  // An entry that is a link to one kept elsewhere, as people keep their settings, stays a link.
  return files::replace_file(*path, std::string_view(text.get(), length), 0666, files::Durability::Flushed,
                             files::Links::follow);
}

std::expected<void, std::string> disable_autostart(std::string_view identifier) {
  auto path = autostart_entry_path(identifier);
  if (!path) return std::unexpected(path.error());
  std::error_code error;
  std::filesystem::remove(*path, error);
  if (error) return std::unexpected("cannot remove " + path->string() + ": " + error.message());
  return {};
}

namespace {

// What the entry of `identifier` says of starting at login; none when there is no file.
struct EntryState {
  bool accepted = false;     // the session can read it as an entry and find its program
  bool turned_off = true;    // "Hidden=true" or "X-GNOME-Autostart-enabled=false", or no entry at all
};

std::expected<std::optional<EntryState>, std::string> entry_state(std::string_view identifier) {
  auto path = autostart_entry_path(identifier);
  if (!path) return std::unexpected(path.error());
  auto bytes = files::read_regular_file(*path, kMaxEntryBytes);
  if (!bytes) {
    if (bytes.error() == ENOENT || bytes.error() == ENOTDIR) return std::nullopt;
    return std::unexpected("cannot read " + path->string() + ": " + std::system_category().message(bytes.error()));
  }
  KeyFile file(g_key_file_new());
  GError* error = nullptr;
  if (!g_key_file_load_from_data(file.get(), reinterpret_cast<const gchar*>(bytes->data()), bytes->size(),
                                 G_KEY_FILE_NONE, &error)) {
    g_clear_error(&error);
    return EntryState{};
  }
  if (!g_key_file_has_group(file.get(), G_KEY_FILE_DESKTOP_GROUP)) return EntryState{};
  EntryState state;
  state.accepted = session_accepts(file.get());
  state.turned_off = says(file.get(), G_KEY_FILE_DESKTOP_KEY_HIDDEN, true) || says(file.get(), kGnomeEnabledKey, false);
  return state;
}

}  // namespace

std::expected<bool, std::string> autostart_enabled(std::string_view identifier) {
  auto state = entry_state(identifier);
  if (!state) return std::unexpected(state.error());
  return *state && (*state)->accepted && !(*state)->turned_off;
}

std::expected<bool, std::string> autostart_turned_off(std::string_view identifier) {
  auto state = entry_state(identifier);
  if (!state) return std::unexpected(state.error());
  return *state && (*state)->turned_off;
}

}  // namespace glintmere::platform
