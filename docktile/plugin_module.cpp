// The module's entry: the host calls GlintmereDockTilePlugIn_new, named after the bundle's principal
// class, to make the plug-in's instance.
#include <dlfcn.h>
#include <errno.h>

#include <exception>
#include <filesystem>

#include "docktile/dock_tile_plugin.hpp"
#include "platform/bundle.hpp"
#include "platform/home_folder.hpp"

namespace {

// The ".docktileplugin" folder this module lies in.
std::filesystem::path own_bundle() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<const void*>(&own_bundle), &info) == 0 || info.dli_fname == nullptr) return {};
  std::error_code ignored;
  const std::filesystem::path module = std::filesystem::weakly_canonical(info.dli_fname, ignored);
  return glintmere::platform::bundle_of_executable(module, ".docktileplugin").value_or(module.parent_path());
}

}  // namespace

extern "C" __attribute__((visibility("default"))) glintmere::platform::DockTilePlugIn* GlintmereDockTilePlugIn_new(
    glintmere::platform::DockHost* host) {
  if (host == nullptr) return nullptr;
  try {
    glintmere::docktile::PlugInPlaces places{own_bundle(), glintmere::platform::password_database_home(),
                                             program_invocation_short_name, glintmere::platform::home_folder()};
    return new glintmere::docktile::GlintmereDockTilePlugIn(*host, std::move(places));
  } catch (const std::exception&) {
    // Out of memory or a path the system would not give: no instance, and the host goes on.
    return nullptr;
  }
}
