#include "src/menu/update_check_from_menu.hpp"

#include "shell/runtime/spawn.hpp"
#include "src/updates/check_for_updates.hpp"

namespace glintmere {

void start_update_check_from_menu(const shell::AppHandle& app) {
  // One task per click, holding its own copy of the handle; nothing waits for it.
  runtime::spawn(app.runtime(), updates::check_for_updates_from_menu(app));
}

}  // namespace glintmere
