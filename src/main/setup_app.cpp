#include "src/main/setup_app.hpp"

#include "src/appearance/appearance_store.hpp"
#include "src/appearance/spawn_icon_update.hpp"
#include "src/appearance/window_transparency.hpp"
#include "src/mail_links/receive_mail_links.hpp"
#include "src/mail_links/share_folders.hpp"
#include "src/main/capabilities.hpp"
#include "src/main/init_scripts.hpp"
#include "src/menu/program_menu.hpp"
#include "src/navigation/page_handlers.hpp"
#include "src/navigation/page_load.hpp"
#include "src/notifications/notification_setup.hpp"
#include "src/updates/update_checks.hpp"

namespace glintmere {

std::string user_agent_application_name(const shell::PackageInfo& package) {
  return "GlintmereDesktop/" + package.version.text();
}

namespace {

std::expected<void, std::string> create_main_window(const shell::AppHandle& app, const url::Url& production,
                                                    const url::Url& accounts) {
  shell::WindowBuilder builder("main", shell::WindowUrl::app("index.html"));
  builder.title("Glintmere").inner_size(1280, 820).min_inner_size(720, 480).visible(false);
  builder.title_bar_style(shell::TitleBarStyle::Overlay).hidden_title(true).traffic_light_position({18, 30});
  builder.initialization_script(origin_script(production));
  builder.on_page_load(page_load_handler(app, accounts));
  builder.initialization_script(titlebar_script(production, accounts));
  // The web-view configuration can only be made on the process's main thread; elsewhere the web view
  // keeps its default user agent.
  if (shell::on_process_main_thread())
    builder.user_agent_application_name(user_agent_application_name(app.package_info()));
  builder.transparent(true);
  builder = attach_page_handlers(std::move(builder), app, production, accounts);

  auto window = std::move(builder).build(app);
  if (!window) return std::unexpected(window.error());
  if (auto shown = window->show(); !shown) return std::unexpected(shown.error());
  if (auto focused = window->set_focus(); !focused) return std::unexpected(focused.error());
  return {};
}

}  // namespace

std::expected<void, std::string> setup_app(const shell::AppHandle& app, const url::Url& production,
                                           const url::Url& accounts, const std::vector<std::string>& launch_args) {
  if (auto added = app.authority().add_capability(hosted_origin_capability(production)); !added)
    return std::unexpected(added.error());
  if (auto added = app.authority().add_capability(accounts_origin_capability(accounts)); !added)
    return std::unexpected(added.error());
  load_appearance(app);
  if (auto created = create_main_window(app, production, accounts); !created) return created;
  receive_mail_links(app, launch_args);
  remove_stale_shares();
  setup_notifications(app);
  if (auto menu = install_program_menu(app); !menu) return menu;
  apply_window_transparency(app);
  spawn_icon_update(app);
  updates::start_update_checks(app);
  return {};
}

}  // namespace glintmere
