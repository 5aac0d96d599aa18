#include "src/main/capabilities.hpp"

namespace glintmere {

shell::Capability hosted_origin_capability(const url::Url& production) {
  shell::CapabilityBuilder builder("hosted-origin");
  builder.local(true).remote(production.origin().ascii_serialization() + "/*").window("main");
  for (const char* id :
       {"allow-notify-new-mail", "allow-notification-sounds", "allow-set-unread-count", "allow-set-download-mode",
        "allow-begin-download-batch", "allow-choose-save-path", "allow-ready-to-quit", "allow-desktop-preferences",
        "allow-set-app-icon", "allow-set-window-transparency", "allow-set-launch-at-login",
        "allow-set-window-theme", "allow-take-mail-requests", "allow-read-mail-file", "allow-default-mail-app",
        "allow-make-default-mail-app"})
    builder.permission(id);
  for (const auto& ref : {shell::version_permission(), shell::start_dragging_permission(),
                          shell::toggle_maximize_permission()})
    builder.shell_permission(ref.set, ref.identifier);
  return builder.build();
}

shell::Capability accounts_origin_capability(const url::Url& accounts) {
  shell::CapabilityBuilder builder("accounts-origin");
  builder.local(false).remote(accounts.origin().ascii_serialization() + "/*").window("main");
  for (const auto& ref : {shell::start_dragging_permission(), shell::toggle_maximize_permission()})
    builder.shell_permission(ref.set, ref.identifier);
  return builder.build();
}

}  // namespace glintmere
