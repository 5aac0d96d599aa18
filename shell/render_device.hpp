#pragma once
// Whether pages can be drawn on a GPU here. WebKit composites through OpenGL; without a GPU that is
// Mesa's software rasterizer, which costs the web process start-up time and memory that drawing
// without compositing does not, so the engine turns compositing off on such machines.
#include <filesystem>
#include <optional>
#include <string>

namespace glintmere::shell {

// Where the answer is read from; the defaults are the machine's own.
struct RenderDeviceProbe {
  std::filesystem::path dev = "/dev";               // render nodes: dri/renderD*, NVIDIA's nvidia0
  std::filesystem::path sys_drm = "/sys/class/drm";  // <node>/device/driver names the kernel driver
  // LIBGL_ALWAYS_SOFTWARE: when set (and not "0" or "false"), Mesa renders in software whatever the
  // hardware.
  std::optional<std::string> always_software;
  // WEBKIT_FORCE_COMPOSITING_MODE: WebKit's own switch; when set (and not "0"), whoever started the
  // program asked for compositing and gets it, GPU or not.
  std::optional<std::string> force_compositing;
};

// The probe of this machine, with LIBGL_ALWAYS_SOFTWARE and WEBKIT_FORCE_COMPOSITING_MODE from the
// environment.
RenderDeviceProbe machine_render_devices();

// True when a GPU is there to draw with: a DRM render node this process may open for reading and
// writing whose kernel driver renders (vgem and vkms are kernel stand-ins without a GPU), or
// NVIDIA's device node; false when Mesa was told to render in software.
bool gpu_rendering_available(const RenderDeviceProbe& probe);

// True when pages are to be composited: a GPU is there, or compositing was asked for by name.
bool compositing_wanted(const RenderDeviceProbe& probe);

}  // namespace glintmere::shell
