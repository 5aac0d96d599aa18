#pragma once
// A transparent window: the desktop shows through its page only while a compositing manager blends
// the window. Without one nothing blends it, and the window paints as an opaque one does: beneath the
// page lies the program's own drawing (the window's material, drawn opaque) or where there is none,
// white, as WebKit paints beneath the page of an opaque window.
//
// How the page itself lets that show depends on how WebKit draws it. Composited, the page is drawn
// afresh over what lies beneath it every frame. Drawn without compositing (no GPU, and no compositing
// manager when the window was made), WebKit does not clear what a transparent page leaves uncovered from
// one frame to the next: a scroll leaves old text behind and every repaint lays translucent edges over
// the last ones. Such a page is given an opaque background of the colour that lies beneath it instead.
// A compositing manager that starts while the window is open makes the page composited; one that stops
// leaves it composited, since WebKit does not draw cleanly again once a page changes away from it.
#include <gtk/gtk.h>

#include <optional>

namespace glintmere::shell::gtk {

struct WebWindow;

// Whether WebKit is to composite the page of a window, given whether the window is transparent and
// whether a compositing manager blends the screen now.
bool composites_page(bool transparent, bool composited);

// Makes `web` a transparent window: called once, before the window is realised.
void make_see_through(WebWindow& web);

// The opaque colour of what the program draws beneath the page of `content` (a window's content view,
// WebWindow::layers) where no compositing manager blends the window; none when it draws nothing there.
void set_page_backdrop(GtkWidget* content, std::optional<GdkRGBA> colour);

}  // namespace glintmere::shell::gtk
