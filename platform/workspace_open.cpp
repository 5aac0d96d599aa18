#include "platform/workspace_open.hpp"

#include <glib.h>

#include <cerrno>

#include "platform/bundle.hpp"

namespace glintmere::platform {

std::expected<void, Error> open_urls_with_application(const std::vector<std::string>& urls,
                                                      const std::filesystem::path& application) {
  const std::string name = application.filename().string();
  const Bundle bundle = load_bundle(application);
  if (!bundle.executable)
    return std::unexpected(
        posix_error(ENOENT, "The application “" + name + "” could not be opened because it names no executable."));

  const std::string executable = bundle.executable->string();
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(executable.c_str()));
  for (const std::string& url : urls) argv.push_back(const_cast<char*>(url.c_str()));
  argv.push_back(nullptr);

  // Without G_SPAWN_DO_NOT_REAP_CHILD GLib starts the program through an intermediate child that
  // ends at once, so the program belongs to init, not to this short-lived process.
  GError* error = nullptr;
  const auto flags = static_cast<GSpawnFlags>(G_SPAWN_STDIN_FROM_DEV_NULL);
  if (!g_spawn_async(nullptr, argv.data(), nullptr, flags, nullptr, nullptr, nullptr, &error)) {
    Error failure{g_quark_to_string(error->domain), error->code,
                  "The application “" + name + "” could not be opened: " + std::string(error->message)};
    g_error_free(error);
    return std::unexpected(std::move(failure));
  }
  return {};
}

}  // namespace glintmere::platform
