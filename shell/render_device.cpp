#include "shell/render_device.hpp"

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <string_view>
#include <system_error>

namespace glintmere::shell {
namespace {

// Kernel DRM drivers that give a render node without any GPU behind it.
constexpr std::array<std::string_view, 2> kNoGpuDrivers = {"vgem", "vkms"};

bool opens_for_rendering(const std::filesystem::path& node) {
  return ::access(node.c_str(), R_OK | W_OK) == 0;
}

bool driver_renders(const RenderDeviceProbe& probe, const std::string& node) {
  std::error_code error;
  const auto driver = std::filesystem::read_symlink(probe.sys_drm / node / "device" / "driver", error);
  // A node whose driver cannot be named (no sysfs in a container) is taken at its word.
  if (error) return true;
  const std::string name = driver.filename().string();
  for (std::string_view none : kNoGpuDrivers)
    if (name == none) return false;
  return true;
}

bool told_to_render_in_software(const std::optional<std::string>& value) {
  return value && !value->empty() && *value != "0" && *value != "false";
}

}  // namespace

RenderDeviceProbe machine_render_devices() {
  RenderDeviceProbe probe;
  if (const char* value = std::getenv("LIBGL_ALWAYS_SOFTWARE")) probe.always_software = value;
  if (const char* value = std::getenv("WEBKIT_FORCE_COMPOSITING_MODE")) probe.force_compositing = value;
  return probe;
}

bool gpu_rendering_available(const RenderDeviceProbe& probe) {
  if (told_to_render_in_software(probe.always_software)) return false;
  std::error_code error;
  for (std::filesystem::directory_iterator entry(probe.dev / "dri", error), end; !error && entry != end;
       entry.increment(error)) {
    const std::string node = entry->path().filename().string();
    if (!node.starts_with("renderD")) continue;
    if (opens_for_rendering(entry->path()) && driver_renders(probe, node)) return true;
  }
  // NVIDIA's own driver renders without a DRM render node when its DRM module is not loaded.
  return opens_for_rendering(probe.dev / "nvidia0");
}

bool compositing_wanted(const RenderDeviceProbe& probe) {
  // WebKit reads its switch the same way: anything but "0" turns it on.
  const bool forced = probe.force_compositing && *probe.force_compositing != "0";
  return forced || gpu_rendering_available(probe);
}

}  // namespace glintmere::shell
