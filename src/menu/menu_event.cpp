#include "src/menu/menu_event.hpp"

#include "shell/authority.hpp"
#include "src/main/origin.hpp"
#include "src/main/show_app.hpp"
#include "src/menu/update_check_from_menu.hpp"
#include "src/navigation/is_app_page.hpp"
#include "src/quit/advance_quit.hpp"

namespace glintmere {

const char kOpenSettingsScript[] =
    "if (window.dispatchEvent(new CustomEvent('glintmere:open-settings', { cancelable: true })) && "
    "location.pathname !== '/settings') location.assign('/settings')";

std::string reload_target(const std::expected<std::string, std::string>& current, const url::Url& origin) {
  if (current) {
    if (auto page = url::parse(*current)) {
      if (is_app_page(*page, origin) || page->scheme() == shell::kAssetScheme || page->hostname() == shell::kAssetHost)
        return std::string(page->href());
    }
  }
  return std::string(origin.href());
}

std::string settings_page(const url::Url& origin) {
  auto settings = url::parse("/settings", &origin);
  return std::string(settings ? settings->href() : origin.href());
}

namespace {

void open_settings(const shell::Window& main, const url::Url& origin) {
  auto current = main.url();
  std::expected<url::Url, std::string> page = std::unexpected(std::string("no page"));
  if (current) page = url::parse(*current);
  if (page && is_app_page(*page, origin)) {
    (void)main.eval(kOpenSettingsScript);
    return;
  }
  (void)main.navigate(settings_page(origin));
}

void reload(const shell::Window& main, const url::Url& origin) { (void)main.navigate(reload_target(main.url(), origin)); }

}  // namespace

void handle_menu_event(const shell::AppHandle& app, const shell::MenuEvent& event) {
  const std::string& id = event.id;
  if (!not_quitting(app.state())) {
    // A second quit while the page is being asked ends the program without waiting any longer.
    if (id == "quit") app.exit(0);
    return;
  }
  if (id == "open") {
    show_app(app);
  } else if (id == "quit") {
    app.exit(0);
  } else if (id == "settings" || id == "reload") {
    const Origin* origin = app.try_state<Origin>();
    if (auto main = app.get_window("main"); main && origin) {
      if (id == "settings") {
        open_settings(*main, origin->url);
      } else {
        reload(*main, origin->url);
      }
    }
    show_app(app);
  } else if (id == "check-for-updates") {
    start_update_check_from_menu(app);
  }
}

}  // namespace glintmere
