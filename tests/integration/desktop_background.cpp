// desktop_background LEFT RIGHT [--wait-compositor]
//
// Paints the X root window as a desktop background would, the left half in colour LEFT and the right
// half in RIGHT (each RRGGBB), and publishes it as the background pixmap (_XROOTPMAP_ID,
// ESETROOT_PMAP_ID) that compositing managers draw behind the windows. The pixmap outlives this
// program. With --wait-compositor it then waits (up to 30 s) until a compositing manager owns the
// screen's _NET_WM_CM_S<n> selection, and fails if none does.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

unsigned long pixel(const char* hex) { return std::strtoul(hex, nullptr, 16); }

void publish(Display* display, Window root, const char* name, Pixmap pixmap) {
  const Atom atom = XInternAtom(display, name, False);
  XChangeProperty(display, root, atom, XA_PIXMAP, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&pixmap), 1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: desktop_background LEFT RIGHT [--wait-compositor]\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "desktop_background: cannot open the display\n");
    return 1;
  }
  const int screen = DefaultScreen(display);
  const Window root = RootWindow(display, screen);
  const int width = DisplayWidth(display, screen), height = DisplayHeight(display, screen);
  const Pixmap pixmap = XCreatePixmap(display, root, width, height, DefaultDepth(display, screen));
  GC gc = XCreateGC(display, pixmap, 0, nullptr);
  XSetForeground(display, gc, pixel(argv[1]));
  XFillRectangle(display, pixmap, gc, 0, 0, width / 2, height);
  XSetForeground(display, gc, pixel(argv[2]));
  XFillRectangle(display, pixmap, gc, width / 2, 0, width - width / 2, height);
  XFreeGC(display, gc);
  XSetWindowBackgroundPixmap(display, root, pixmap);
  XClearWindow(display, root);
  publish(display, root, "_XROOTPMAP_ID", pixmap);
  publish(display, root, "ESETROOT_PMAP_ID", pixmap);
  XSetCloseDownMode(display, RetainPermanent);
  XSync(display, False);

  if (argc > 3 && std::strcmp(argv[3], "--wait-compositor") == 0) {
    const Atom selection = XInternAtom(display, ("_NET_WM_CM_S" + std::to_string(screen)).c_str(), False);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (XGetSelectionOwner(display, selection) == None) {
      if (std::chrono::steady_clock::now() > deadline) {
        std::fprintf(stderr, "desktop_background: no compositing manager after 30 s\n");
        XCloseDisplay(display);
        return 1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  XCloseDisplay(display);
  return 0;
}
