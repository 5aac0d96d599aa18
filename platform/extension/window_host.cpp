#include "platform/extension/window_host.hpp"

#include <dlfcn.h>

namespace glintmere::platform::extension {

std::optional<const WindowHost*> load_window_host(const std::optional<Bundle>& bundle, std::string& error) {
  if (!bundle) {
    error = "not in a bundle, so without windows";
    return std::nullopt;
  }
  const std::filesystem::path module = bundle->path / "Contents" / "Frameworks" / kWindowHostModule;
  void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    error = why != nullptr ? why : "cannot load " + module.string();
    return std::nullopt;
  }
  // Kept loaded for the life of the process: its windows and GTK with them.
  auto* entry = reinterpret_cast<const WindowHost* (*)()>(dlsym(handle, kWindowHostSymbol));
  if (entry == nullptr) {
    error = module.string() + " has no " + kWindowHostSymbol;
    return std::nullopt;
  }
  return entry();
}

}  // namespace glintmere::platform::extension
