#include "platform/workspace_open.hpp"

#include <gio/gio.h>

#include <cerrno>
#include <optional>

#include "platform/bundle.hpp"

namespace glintmere::platform {
namespace {

// Asks the running copy on the session bus; false when there is no bus, no copy runs, or it did not
// take the call (the caller then starts the program, whose own single-instance guard decides).
bool open_in_running_application(const std::string& bus_name, const std::vector<std::string>& urls) {
  if (!g_dbus_is_name(bus_name.c_str()) || g_dbus_is_unique_name(bus_name.c_str())) return false;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return false;
  GVariantBuilder uris;
  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
  for (const std::string& url : urls) g_variant_builder_add(&uris, "s", url.c_str());
  GVariantBuilder platform_data;
  g_variant_builder_init(&platform_data, G_VARIANT_TYPE("a{sv}"));
  // No auto-start: a program installed elsewhere must not be started in place of this bundle's.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, bus_name.c_str(), application_object_path(bus_name).c_str(), "org.freedesktop.Application", "Open",
      g_variant_new("(asa{sv})", &uris, &platform_data), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, 30000, nullptr,
      nullptr);
  g_object_unref(bus);
  if (reply == nullptr) return false;
  g_variant_unref(reply);
  return true;
}

std::expected<void, Error> start_executable(const std::filesystem::path& executable, const std::string& name,
                                            const std::vector<std::string>& urls) {
  const std::string path = executable.string();
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const std::string& url : urls) argv.push_back(const_cast<char*>(url.c_str()));
  argv.push_back(nullptr);

  // Without G_SPAWN_DO_NOT_REAP_CHILD GLib starts the program through an intermediate child that
  // ends at once, so the program belongs to init, not to this short-lived process.
  GError* error = nullptr;
  if (!g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_STDIN_FROM_DEV_NULL, nullptr, nullptr, nullptr, &error)) {
    Error failure{g_quark_to_string(error->domain), error->code,
                  "The application “" + name + "” could not be opened: " + std::string(error->message)};
    g_error_free(error);
    return std::unexpected(std::move(failure));
  }
  return {};
}

}  // namespace

void prepare_to_open_urls() {
  // The connection is the process's shared one: held here for good, it is the one later calls get.
  static GDBusConnection* const bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  (void)bus;
}

std::string application_object_path(std::string_view bus_name) {
  std::string path = "/" + std::string(bus_name);
  for (char& c : path) {
    if (c == '.') c = '/';
    if (c == '-') c = '_';
  }
  return path;
}

std::expected<void, Error> open_urls_with_application(const std::vector<std::string>& urls,
                                                      const std::filesystem::path& application) {
  const std::string name = application.filename().string();
  const Bundle bundle = load_bundle(application);
  if (bundle.identifier && open_in_running_application(*bundle.identifier, urls)) return {};
  if (!bundle.executable)
    return std::unexpected(
        posix_error(ENOENT, "The application “" + name + "” could not be opened because it names no executable."));
  return start_executable(*bundle.executable, name, urls);
}

}  // namespace glintmere::platform
