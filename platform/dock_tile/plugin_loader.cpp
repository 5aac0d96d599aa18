#include "platform/dock_tile/plugin_loader.hpp"

#include <dlfcn.h>

#include "platform/bundle.hpp"

namespace glintmere::platform {

std::expected<LoadedPlugIn, std::string> load_dock_tile_plugin(const std::filesystem::path& bundle, DockHost& host) {
  auto plist = read_info_plist(bundle / "Contents" / "Info.plist");
  if (!plist) return std::unexpected("the plug-in's Info.plist: " + plist.error());
  const auto executable = plist->strings.find("CFBundleExecutable");
  const auto principal = plist->strings.find("NSPrincipalClass");
  if (executable == plist->strings.end() || executable->second.empty() ||
      executable->second.find('/') != std::string::npos)
    return std::unexpected("the plug-in's Info.plist names no executable");
  if (principal == plist->strings.end() || principal->second.empty())
    return std::unexpected("the plug-in's Info.plist names no principal class");

  const std::filesystem::path module_path = bundle / "Contents" / "MacOS" / executable->second;
  void* handle = ::dlopen(module_path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* error = ::dlerror();
    return std::unexpected("cannot load " + module_path.string() + ": " + (error != nullptr ? error : "unknown error"));
  }
  LoadedPlugIn loaded;
  loaded.module = std::shared_ptr<void>(handle, [](void* h) { ::dlclose(h); });
  const std::string entry = principal->second + "_new";
  auto factory = reinterpret_cast<DockTilePlugInFactory>(::dlsym(handle, entry.c_str()));
  if (factory == nullptr) return std::unexpected(module_path.string() + " has no " + entry);
  loaded.instance.reset(factory(&host));
  if (!loaded.instance) return std::unexpected(entry + " made no instance");
  return loaded;
}

std::optional<std::filesystem::path> dock_tile_plugin_of(const std::filesystem::path& app) {
  auto plist = read_info_plist(app / "Contents" / "Info.plist");
  if (!plist) return std::nullopt;
  const auto name = plist->strings.find("NSDockTilePlugIn");
  if (name == plist->strings.end() || name->second.empty() || name->second.find('/') != std::string::npos ||
      name->second == "." || name->second == "..")
    return std::nullopt;
  return app / "Contents" / "PlugIns" / name->second;
}

}  // namespace glintmere::platform
