// Whether the engine may composite on a GPU: render nodes, their kernel drivers and Mesa's software
// switch, over a made-up /dev and /sys/class/drm.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "shell/render_device.hpp"
#include "temp_folder.hpp"

namespace glintmere::shell {
namespace {

namespace fs = std::filesystem;

struct Node {
  std::string name;    // under dev/dri
  std::string driver;  // kernel driver named in sysfs; empty: no sysfs entry
};

RenderDeviceProbe machine(const fs::path& root, const std::vector<Node>& nodes, bool nvidia = false,
                          std::optional<std::string> always_software = std::nullopt) {
  RenderDeviceProbe probe{root / "dev", root / "sys/class/drm", std::move(always_software), std::nullopt};
  fs::create_directories(probe.dev / "dri");
  fs::create_directories(probe.sys_drm);
  for (const Node& node : nodes) {
    std::ofstream(probe.dev / "dri" / node.name).put('\0');
    if (node.driver.empty()) continue;
    fs::create_directories(probe.sys_drm / node.name / "device");
    fs::create_symlink("../../../../bus/pci/drivers/" + node.driver, probe.sys_drm / node.name / "device/driver");
  }
  if (nvidia) std::ofstream(probe.dev / "nvidia0").put('\0');
  return probe;
}

TEST(GpuRenderingAvailable, FromRenderNodesDriversAndMesaSwitch) {
  struct Case {
    const char* name;
    std::vector<Node> nodes;
    bool nvidia;
    std::optional<std::string> always_software;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"no dri nodes at all", {}, false, std::nullopt, false},
      {"a render node of a GPU driver", {{"renderD128", "i915"}}, false, std::nullopt, true},
      {"only a display node, no render node", {{"card0", "i915"}}, false, std::nullopt, false},
      {"a render node of vgem, no GPU behind it", {{"renderD128", "vgem"}}, false, std::nullopt, false},
      {"vgem beside a GPU", {{"renderD128", "vgem"}, {"renderD129", "amdgpu"}}, false, std::nullopt, true},
      {"a render node without sysfs", {{"renderD128", ""}}, false, std::nullopt, true},
      {"Mesa told to render in software", {{"renderD128", "i915"}}, false, "1", false},
      {"Mesa's switch set to 0", {{"renderD128", "i915"}}, false, "0", true},
      {"Mesa's switch set to false", {{"renderD128", "i915"}}, false, "false", true},
      {"NVIDIA's device without a render node", {}, true, std::nullopt, true},
      {"NVIDIA's device with Mesa told to render in software", {}, true, "true", false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    testing::TempFolder folder;
    ASSERT_FALSE(folder.path().empty());
    EXPECT_EQ(gpu_rendering_available(machine(folder.path(), test.nodes, test.nvidia, test.always_software)),
              test.expected);
  }
}

TEST(CompositingWanted, WithAGpuOrWhenWebKitsSwitchAsksForIt) {
  struct Case {
    const char* name;
    std::vector<Node> nodes;
    std::optional<std::string> force_compositing;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"no GPU, no switch", {}, std::nullopt, false},
      {"no GPU, switch on", {}, "1", true},
      {"no GPU, switch set to 0", {}, "0", false},
      {"a GPU, no switch", {{"renderD128", "i915"}}, std::nullopt, true},
      {"a GPU, switch set to 0", {{"renderD128", "i915"}}, "0", true},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    testing::TempFolder folder;
    ASSERT_FALSE(folder.path().empty());
    RenderDeviceProbe probe = machine(folder.path(), test.nodes);
    probe.force_compositing = test.force_compositing;
    EXPECT_EQ(compositing_wanted(probe), test.expected);
  }
}

TEST(GpuRenderingAvailable, AMissingDevFolderMeansNoGpu) {
  RenderDeviceProbe probe{"/nonexistent-glintmere/dev", "/nonexistent-glintmere/sys", std::nullopt, std::nullopt};
  EXPECT_FALSE(gpu_rendering_available(probe));
}

TEST(GpuRenderingAvailable, ARenderNodeThisUserMayNotOpenDoesNotCount) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may open any node";
  testing::TempFolder folder;
  ASSERT_FALSE(folder.path().empty());
  RenderDeviceProbe probe = machine(folder.path(), {{"renderD128", "amdgpu"}});
  ASSERT_EQ(::chmod((probe.dev / "dri/renderD128").c_str(), 0), 0);
  EXPECT_FALSE(gpu_rendering_available(probe));
}

}  // namespace
}  // namespace glintmere::shell
