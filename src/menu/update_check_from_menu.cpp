#include "src/menu/update_check_from_menu.hpp"

namespace glintmere {

void start_update_check_from_menu(const shell::AppHandle&) {
  // Deliberately empty until the updater exists: the check it would run is the updater's own.
}

}  // namespace glintmere
