#include "platform/workspace.hpp"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/bundle.hpp"

namespace glintmere::platform {
namespace {

struct ObjectUnref {
  void operator()(void* object) const { g_object_unref(object); }
};
using DesktopApp = std::unique_ptr<GDesktopAppInfo, ObjectUnref>;
using AppInfo = std::unique_ptr<GAppInfo, ObjectUnref>;

struct KeyFileFree {
  void operator()(GKeyFile* file) const { g_key_file_free(file); }
};

struct CharsFree {
  void operator()(char* text) const { g_free(text); }
};
using Chars = std::unique_ptr<char, CharsFree>;

// The message of `error`, which is freed.
std::string take_message(GError* error, std::string_view otherwise) {
  std::string message(error != nullptr && error->message != nullptr ? error->message : otherwise);
  g_clear_error(&error);
  return message;
}

std::optional<std::string> identifier_of(GAppInfo* app) {
  const char* id = g_app_info_get_id(app);
  if (id == nullptr) return std::nullopt;
  std::string_view text(id);
  if (text.ends_with(".desktop")) text.remove_suffix(std::string_view(".desktop").size());
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

// URL Standard, scheme state: an ASCII alpha, then ASCII alphanumerics, '+', '-' and '.'.
bool is_scheme(std::string_view scheme) {
  if (scheme.empty() || !g_ascii_isalpha(scheme.front())) return false;
  for (char c : scheme)
    if (!g_ascii_isalnum(c) && c != '+' && c != '-' && c != '.') return false;
  return true;
}

// A desktop-file id names a file in an applications folder, so it must be one plain UTF-8 name.
bool is_usable_identifier(std::string_view identifier) {
  return !identifier.empty() && identifier.front() != '.' && identifier.find('/') == std::string_view::npos &&
         identifier.find('\0') == std::string_view::npos &&
         g_utf8_validate(identifier.data(), static_cast<gssize>(identifier.size()), nullptr);
}

std::string mime_types(const Bundle& bundle, std::string_view scheme) {
  std::vector<std::string> schemes;
  for (const std::string& declared : bundle.url_schemes)
    if (is_scheme(declared) && std::find(schemes.begin(), schemes.end(), declared) == schemes.end())
      schemes.push_back(declared);
  if (std::find(schemes.begin(), schemes.end(), scheme) == schemes.end()) schemes.emplace_back(scheme);
  std::string types;
  for (const std::string& each : schemes) types += "x-scheme-handler/" + each + ";";
  return types;
}

std::expected<void, std::string> write_desktop_entry(const Bundle& bundle, const std::string& desktop_id,
                                                     std::string_view scheme) {
  const std::string executable = bundle.executable->string();
  if (!g_utf8_validate(executable.data(), static_cast<gssize>(executable.size()), nullptr))
    return std::unexpected("The application's path " + executable + " is not UTF-8 text");
  const std::filesystem::path folder = std::filesystem::path(g_get_user_data_dir()) / "applications";
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0)
    return std::unexpected("The folder " + folder.string() + " could not be made");

  std::unique_ptr<GKeyFile, KeyFileFree> entry(g_key_file_new());
  const char* group = G_KEY_FILE_DESKTOP_GROUP;
  g_key_file_set_string(entry.get(), group, G_KEY_FILE_DESKTOP_KEY_TYPE, G_KEY_FILE_DESKTOP_TYPE_APPLICATION);
  g_key_file_set_string(entry.get(), group, G_KEY_FILE_DESKTOP_KEY_NAME, bundle.path.stem().c_str());
  g_key_file_set_string(entry.get(), group, G_KEY_FILE_DESKTOP_KEY_EXEC,
                        (desktop_exec_argument(executable) + " %u").c_str());
  g_key_file_set_string(entry.get(), group, G_KEY_FILE_DESKTOP_KEY_MIME_TYPE, mime_types(bundle, scheme).c_str());

  GError* error = nullptr;
  const std::filesystem::path file = folder / desktop_id;
  if (!g_key_file_save_to_file(entry.get(), file.c_str(), &error))
    return std::unexpected(take_message(error, "The desktop entry " + file.string() + " could not be written"));
  // GIO drops an entry whose program it can not find, and it looks for the program before it undoes
  // the "%%" of the Exec key, so a path with '%' in it is refused although written as the
  // Desktop Entry Specification asks. Better to say so now than to wait for the entry to appear.
  if (DesktopApp accepted(g_desktop_app_info_new_from_filename(file.c_str())); !accepted) {
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
    return std::unexpected("The system does not accept a desktop entry for " + executable);
  }
  return {};
}

// GIO learns of new desktop files from a file monitor, some time after they are written; until
// then it answers from what it read before.
DesktopApp wait_for_desktop_app(const std::string& desktop_id, std::chrono::milliseconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    DesktopApp app(g_desktop_app_info_new(desktop_id.c_str()));
    if (app || std::chrono::steady_clock::now() >= deadline) return app;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace

std::string desktop_exec_argument(std::string_view argument) {
  std::string quoted = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

std::optional<std::string> application_for_url(std::string_view url) {
  Chars scheme(g_uri_parse_scheme(std::string(url).c_str()));
  if (!scheme) return std::nullopt;
  AppInfo app(g_app_info_get_default_for_uri_scheme(scheme.get()));
  if (!app) return std::nullopt;
  return identifier_of(app.get());
}

std::expected<void, std::string> set_default_application_for_scheme(const std::filesystem::path& bundle_path,
                                                                     std::string_view scheme) {
  if (!is_scheme(scheme)) return std::unexpected("\"" + std::string(scheme) + "\" is not a link scheme");
  const Bundle bundle = load_bundle(bundle_path);
  if (!bundle.identifier)
    return std::unexpected("The application at " + bundle_path.string() + " has no bundle identifier");
  if (!is_usable_identifier(*bundle.identifier))
    return std::unexpected("The bundle identifier \"" + *bundle.identifier + "\" can not name a desktop entry");
  const std::string desktop_id = *bundle.identifier + ".desktop";

  DesktopApp app(g_desktop_app_info_new(desktop_id.c_str()));
  if (!app) {
    if (!bundle.executable)
      return std::unexpected("The application at " + bundle_path.string() + " names no executable");
    if (auto written = write_desktop_entry(bundle, desktop_id, scheme); !written) return written;
    app = wait_for_desktop_app(desktop_id, std::chrono::seconds(10));
    if (!app) return std::unexpected("The system does not list the desktop entry " + desktop_id);
  }

  GError* error = nullptr;
  const std::string type = "x-scheme-handler/" + std::string(scheme);
  if (!g_app_info_set_as_default_for_type(G_APP_INFO(app.get()), type.c_str(), &error))
    return std::unexpected(take_message(error, "The default application could not be set"));
  return {};
}

void set_default_application_for_scheme_async(std::filesystem::path bundle, std::string scheme,
                                              SetDefaultCompletion completion) {
  auto shared = std::make_shared<SetDefaultCompletion>(std::move(completion));
  auto finish = [shared](std::optional<std::string> error) {
    try {
      (*shared)(std::move(error));
    } catch (...) {
      // The caller's completion owns what it does; nothing here can answer for it.
    }
  };
  try {
    std::thread([bundle = std::move(bundle), scheme = std::move(scheme), finish]() {
      auto done = set_default_application_for_scheme(bundle, scheme);
      finish(done ? std::nullopt : std::optional<std::string>(done.error()));
    }).detach();
  } catch (const std::system_error& error) {
    finish("No thread could be started to set the default application: " + std::string(error.what()));
  }
}

}  // namespace glintmere::platform
