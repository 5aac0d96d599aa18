// draw_icons <folder>: writes the bundle icons into <folder>. Run through `ninja make_icons`,
// which points it at the source tree's icons/.
#include "tools/make_icons/icon_set.hpp"

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: draw_icons <folder>\n");
    return 2;
  }
  if (auto written = glintmere::tools::write_icon_set(argv[1]); !written) {
    std::fprintf(stderr, "draw_icons: %s\n", written.error().c_str());
    return 1;
  }
  return 0;
}
