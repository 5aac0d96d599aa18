#pragma once
// The Dock's side of a Dock-tile plug-in: the tile it hands over, the notifications of its process
// that a plug-in observes, and how a plug-in module is found in its bundle. A host program (the
// session's dock host, or a test host) loads the module and plays the Dock through these calls.
//
// A plug-in bundle is "<name>.docktileplugin/Contents/{Info.plist,MacOS/<CFBundleExecutable>,Resources/}";
// its executable is a loadable module that defines, with C linkage, "<NSPrincipalClass>_new": a
// DockTilePlugInFactory. The host exports the platform's log (its executable is linked with its
// symbols exported), so a plug-in's lines go to the host's log.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/extension/image.hpp"

namespace glintmere::platform {

struct TileSize {
  double width = 0;
  double height = 0;
  bool operator==(const TileSize&) const = default;
};

inline constexpr int kImageScaleProportionallyUpOrDown = 3;
inline constexpr int kImageFrameNone = 0;

// An image view as a tile's content: the image drawn in the frame.
struct ImageView {
  double x = 0, y = 0, width = 0, height = 0;
  extension::Image image;
  int image_scaling = kImageScaleProportionallyUpOrDown;
  int frame_style = kImageFrameNone;
};

// The tile the Dock hands a plug-in. Called only from the host's thread.
class DockTile {
 public:
  virtual ~DockTile() = default;
  virtual TileSize size() const = 0;
  // The content view; none leaves the tile to the application's own icon.
  virtual void set_content_view(std::optional<ImageView> view) = 0;
  // Shows the tile as it now is.
  virtual void display() = 0;
};

// An application as the workspace lists it.
struct RunningApplication {
  std::string bundle_identifier;
  bool terminated = false;
};

// A notification as observers receive it: its name and, for the workspace's launch and terminate
// notifications, the application (NSWorkspaceApplicationKey).
struct Notification {
  std::string name;
  std::optional<RunningApplication> application;
};

inline constexpr char kWorkspaceDidLaunchApplication[] = "NSWorkspaceDidLaunchApplicationNotification";
inline constexpr char kWorkspaceDidTerminateApplication[] = "NSWorkspaceDidTerminateApplicationNotification";

using NotificationCallback = std::function<void(const Notification&)>;

// The notification centres and the workspace of the Dock's process, as a plug-in reaches them.
class DockHost {
 public:
  virtual ~DockHost() = default;
  // Observes the distributed notification `name` (delivered at once, however busy the host).
  virtual void add_distributed_observer(const void* observer, std::string name, NotificationCallback callback) = 0;
  // Observes the workspace's notification `name` (one of the two above).
  virtual void add_workspace_observer(const void* observer, std::string name, NotificationCallback callback) = 0;
  // Removes every observation of `observer` from both centres.
  virtual void remove_observer(const void* observer) = 0;
  // The running applications with `bundle_identifier`.
  virtual std::vector<RunningApplication> running_applications(std::string_view bundle_identifier) = 0;
};

// The principal class's instance.
class DockTilePlugIn {
 public:
  virtual ~DockTilePlugIn() = default;
  // With a tile when the plug-in starts serving it, with null when it stops.
  virtual void set_dock_tile(DockTile* tile) = 0;
};

// "<NSPrincipalClass>_new": the instance, or null when it cannot be made. The host stays valid for
// the instance's life.
using DockTilePlugInFactory = DockTilePlugIn* (*)(DockHost* host);

}  // namespace glintmere::platform
