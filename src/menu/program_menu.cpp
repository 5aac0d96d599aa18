#include "src/menu/program_menu.hpp"

#include "src/menu/menu_event.hpp"
#include "src/menu/quit_item.hpp"

namespace glintmere {
namespace {

std::expected<void, std::string> change_application_menu(shell::MenuBar& bar) {
  auto found = shell::submenu_at(bar, 0);
  if (!found) return std::unexpected(found.error());
  std::vector<shell::MenuItem>& items = (*found)->items;

  auto settings = shell::custom_item("settings", "Settings\u2026", true, "CmdOrCtrl+,");
  if (!settings) return std::unexpected(settings.error());
  shell::MenuItem gap = shell::separator();
  auto updates = shell::custom_item("check-for-updates", "Check for Updates\u2026", true);
  if (!updates) return std::unexpected(updates.error());

  if (auto done = shell::insert_item(items, std::move(*updates), 1); !done) return done;
  if (auto done = shell::insert_item(items, std::move(*settings), 3); !done) return done;
  if (auto done = shell::insert_item(items, std::move(gap), 4); !done) return done;

  // Without a standard Quit item the menu keeps no quit item of the program's either.
  auto quit = find_quit_item(items);
  if (!quit) return {};
  if (auto removed = shell::remove_item(items, quit->position); !removed) return std::unexpected(removed.error());
  auto own = make_quit_item(quit->text);
  if (!own) return std::unexpected(own.error());
  return shell::insert_item(items, std::move(*own), quit->position);
}

std::expected<void, std::string> add_reload(shell::MenuBar& bar) {
  auto reload = shell::custom_item("reload", "Reload", true, "CmdOrCtrl+R");
  if (!reload) return std::unexpected(reload.error());
  for (auto& item : bar.items) {
    auto* view = std::get_if<shell::Submenu>(&item.value);
    if (view && view->text == "View") return shell::insert_item(view->items, std::move(*reload), 0);
  }
  std::vector<shell::MenuItem> only;
  only.push_back(std::move(*reload));
  auto view = shell::submenu("View", true, std::move(only));
  if (!view) return std::unexpected(view.error());
  return shell::insert_item(bar.items, std::move(*view), bar.items.size());
}

}  // namespace

std::expected<shell::MenuBar, std::string> add_program_items(shell::MenuBar bar) {
  if (!bar.items.empty() && std::holds_alternative<shell::Submenu>(bar.items.front().value)) {
    if (auto done = change_application_menu(bar); !done) return std::unexpected(done.error());
  }
  if (auto done = add_reload(bar); !done) return std::unexpected(done.error());
  return bar;
}

std::expected<void, std::string> install_program_menu(const shell::AppHandle& app) {
  auto bar = app.default_menu_bar();
  if (!bar) return std::unexpected(bar.error());
  auto changed = add_program_items(std::move(*bar));
  if (!changed) return std::unexpected(changed.error());
  if (auto set = app.set_menu(std::move(*changed)); !set) return set;
  app.on_menu_event(handle_menu_event);
  return {};
}

}  // namespace glintmere
