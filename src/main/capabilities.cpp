#include "src/main/capabilities.hpp"

#include "src/commands/command_names.hpp"

namespace glintmere {

shell::Capability hosted_origin_capability(const url::Url& production) {
  shell::CapabilityBuilder builder("hosted-origin");
  builder.local(true).remote(production.origin().ascii_serialization() + "/*").window("main");
  for (std::size_t i = 0; i < kCommandCount; ++i)
    builder.permission(shell::permission_identifier("allow", command_name(static_cast<Command>(i))));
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
