#include "src/appearance/desktop_preferences.hpp"

#include "shell/json/write.hpp"
#include "shell/runtime/spawn_blocking.hpp"
#include "src/appearance/stored.hpp"

namespace glintmere {
namespace {

bool launches_at_login(const LaunchAtLogin& facility) {
  auto on = facility.is_enabled();
  return on && *on;
}

}  // namespace

std::string desktop_preferences_json(bool launch_at_login, const Appearance& look) {
  std::string out = "{\"launchAtLogin\":";
  out += launch_at_login ? "true" : "false";
  out += ",\"icon\":";
  json::write_string(out, look.icon);
  out += ",\"iconStyle\":";
  json::write_string(out, look.icon_style);
  out += ",\"transparency\":";
  json::write_string(out, look.transparency);
  out += ",\"transparencySupported\":true}";
  return out;
}

asio::awaitable<shell::Reply> desktop_preferences(shell::AppHandle app, LaunchAtLogin facility) {
  const Appearance look = copy_stored(app);
  const bool on = co_await runtime::spawn_blocking(app.runtime(), launches_at_login, std::move(facility));
  co_return shell::JsonReply{desktop_preferences_json(on, look)};
}

}  // namespace glintmere
