#pragma once
// The runtime authority: capabilities added at run time decide which commands a page may call, from
// which window and which frame origin.
#include <expected>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "shell/permissions.hpp"

namespace glintmere::shell {

// A permission named by a capability: set empty for the program's own set.
struct PermissionRef {
  std::string set;
  std::string identifier;
  bool operator==(const PermissionRef&) const = default;
};

struct Capability {
  std::string identifier;
  std::string description;
  bool local = false;                    // covers the built-in pages under the asset scheme
  std::vector<std::string> remote_urls;  // patterns "<origin>/*"
  std::vector<std::string> windows;      // window labels
  std::vector<PermissionRef> permissions;
};

class CapabilityBuilder {
 public:
  explicit CapabilityBuilder(std::string identifier);
  CapabilityBuilder& description(std::string text);
  CapabilityBuilder& local(bool value);
  CapabilityBuilder& remote(std::string pattern);
  CapabilityBuilder& window(std::string label);
  CapabilityBuilder& permission(std::string identifier);                 // the program's own set
  CapabilityBuilder& shell_permission(std::string set, std::string identifier);
  Capability build() const { return capability_; }

 private:
  Capability capability_;
};

// The shell's three grants that pages may receive besides the program's commands.
PermissionRef version_permission();          // read the program's version
PermissionRef start_dragging_permission();   // start a window drag from a drag region
PermissionRef toggle_maximize_permission();  // double-click on a drag region

// The asset scheme's origin, which `local` capabilities cover.
inline constexpr std::string_view kAssetScheme = "glintmere";
inline constexpr std::string_view kAssetHost = "localhost";
inline constexpr std::string_view kAssetOrigin = "glintmere://localhost";
inline constexpr std::string_view kIpcScheme = "glintmere-ipc";
inline constexpr std::string_view kIpcOrigin = "glintmere-ipc://localhost";

class Authority {
 public:
  // `permissions` must outlive the authority and stay unchanged.
  explicit Authority(const PermissionData* permissions);

  // Whether any permission names `command` at all. Names no permission mentions are not the rights
  // check's business: they go on to the command table, which answers "not found".
  bool governs(std::string_view command) const;

  // Fails when a permission is not in the permission data or a remote pattern is not "<origin>/*".
  std::expected<void, std::string> add_capability(Capability capability);

  // Whether the frame origin (an ASCII serialization, as the `Origin` request header carries it) in the
  // window may call `command`. A command denied by any matching capability is refused.
  bool allows(std::string_view command, std::string_view window_label, std::string_view frame_origin) const;

  // Whether any capability names the window and covers the frame origin: a frame that none covers holds
  // no right at all.
  bool covers(std::string_view window_label, std::string_view frame_origin) const;

  std::vector<Capability> capabilities() const;

 private:
  struct Resolved {
    Capability capability;
    std::vector<std::string> origins;  // ASCII serializations the remote patterns cover
    std::vector<std::string> allow, deny;
    bool covers(std::string_view window_label, std::string_view frame_origin) const;
  };
  const PermissionData* permissions_;
  std::set<std::string, std::less<>> governed_;  // every command a permission names, as pages call it
  mutable std::mutex mutex_;
  std::vector<Resolved> resolved_;
};

}  // namespace glintmere::shell
