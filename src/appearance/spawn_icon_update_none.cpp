// spawn_icon_update while this build carries no icon looks: it does nothing. The build that has the
// look images and the icon thread puts its own definition in place of this file.
#include "src/appearance/spawn_icon_update.hpp"

namespace glintmere {

void spawn_icon_update(const shell::AppHandle&) {}

}  // namespace glintmere
