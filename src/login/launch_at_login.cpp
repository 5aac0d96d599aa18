#include "src/login/launch_at_login.hpp"

#include <filesystem>
#include <system_error>

#include "platform/autostart.hpp"
#include "platform/bundle.hpp"
#include "shell/runtime/spawn_blocking.hpp"
#include "src/commands/command_reply.hpp"

namespace glintmere {
namespace {

// What the session starts at login: the bundle's program, or this executable when it runs bare.
std::filesystem::path own_program() {
  if (const auto& bundle = platform::main_bundle(); bundle && bundle->executable) return *bundle->executable;
  std::error_code error;
  auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : self;
}

std::expected<bool, std::string> turn_and_ask(const LaunchAtLogin& facility, bool enabled) {
  if (auto done = facility.set(enabled); !done) return std::unexpected(done.error());
  return facility.is_enabled();
}

}  // namespace

LaunchAtLogin real_launch_at_login(const shell::AppHandle& app) {
  const std::string identifier = app.context().config.app_identifier;
  const std::string name = app.package_info().name;
  return LaunchAtLogin{
      .set = [identifier, name](bool enabled) -> std::expected<void, std::string> {
        if (!enabled) return platform::disable_autostart(identifier);
        const std::filesystem::path program = own_program();
        if (program.empty()) return std::unexpected("The program's own path cannot be found");
        return platform::enable_autostart({identifier, name, program, {}});
      },
      .is_enabled = [identifier] { return platform::autostart_enabled(identifier); },
  };
}

asio::awaitable<shell::Reply> set_launch_at_login(shell::AppHandle app, bool enabled, LaunchAtLogin facility) {
  std::expected<bool, std::string> now = co_await runtime::spawn_blocking(app.runtime(), turn_and_ask,
                                                                          std::move(facility), enabled);
  if (!now) co_return error_reply(std::move(now.error()));
  co_return shell::JsonReply{*now ? "true" : "false"};
}

}  // namespace glintmere
