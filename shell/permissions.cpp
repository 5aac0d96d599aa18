#include "shell/permissions.hpp"

#include <algorithm>

namespace glintmere::shell {

namespace {

// "start_dragging" → "start-dragging", as permission identifiers spell command names.
std::string hyphenated(std::string name) {
  std::replace(name.begin(), name.end(), '_', '-');
  return name;
}

void add_command(PermissionSet& set, const std::string& command) {
  const std::string id = hyphenated(command);
  set.permissions["allow-" + id] = Permission{"allow-" + id, {command}, {}};
  set.permissions["deny-" + id] = Permission{"deny-" + id, {}, {command}};
}

}  // namespace

PermissionData shell_permission_sets() {
  PermissionData data;
  PermissionSet app;
  add_command(app, "version");
  data[kAppCoreSet] = std::move(app);
  PermissionSet window;
  add_command(window, "start_dragging");
  add_command(window, "internal_toggle_maximize");
  data[kWindowCoreSet] = std::move(window);
  return data;
}

}  // namespace glintmere::shell
