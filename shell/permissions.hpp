#pragma once
// Permission data: named sets of permissions, each allowing or denying commands. Capabilities name
// permissions from these sets; the runtime authority resolves them for every command call.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace glintmere::shell {

struct Permission {
  std::string identifier;
  std::vector<std::string> allow_commands;
  std::vector<std::string> deny_commands;
};

struct DefaultList {
  std::string name;  // "default"
  std::vector<std::string> permissions;
};

struct PermissionSet {
  std::optional<DefaultList> default_list;
  std::map<std::string, Permission> permissions;
};

// Set name → set. The program's own permissions live under kAppPermissionSet.
using PermissionData = std::map<std::string, PermissionSet>;

inline constexpr const char* kAppPermissionSet = "__app__";

// The shell's own command areas. A shell command is called by the page as "<set>|<command>", e.g.
// "core:app|version"; the program's commands are called by their bare name.
inline constexpr const char* kAppCoreSet = "core:app";
inline constexpr const char* kWindowCoreSet = "core:window";

// "allow" and "start_dragging" → "allow-start-dragging": how permission identifiers spell command names.
std::string permission_identifier(std::string_view action, std::string_view command);

// The shell's own permission sets: an allow and a deny permission for each command the shell offers.
PermissionData shell_permission_sets();

}  // namespace glintmere::shell
