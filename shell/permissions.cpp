#include "shell/permissions.hpp"

#include <algorithm>

namespace glintmere::shell {

namespace {

void add_command(PermissionSet& set, const std::string& command) {
  const std::string allow = permission_identifier("allow", command);
  const std::string deny = permission_identifier("deny", command);
  set.permissions[allow] = Permission{allow, {command}, {}};
  set.permissions[deny] = Permission{deny, {}, {command}};
}

}  // namespace

std::string permission_identifier(std::string_view action, std::string_view command) {
  std::string id(action);
  id += '-';
  for (char c : command) id += c == '_' ? '-' : c;
  return id;
}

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
