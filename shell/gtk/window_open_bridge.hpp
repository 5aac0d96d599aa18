#pragma once
// How the top frame's own script opens windows, whether or not a person has just clicked.
//
// WebKitGTK does not say which frame asked for a new window, so `create` alone cannot tell the page's
// own window.open (which the new-window handler decides, click or not) from a frame's (a mail body's,
// another site's), which must not open or hand out anything unless a person started it. The top frame
// therefore gets a window.open of its own: called for a new window, it hands the URL across a bridge
// that only the top document reaches: an event on that document, heard by a script in a world of the
// program's own, whose message handler no page script can see. A frame of another origin cannot reach
// the top document, and its own window.open still goes to `create`, which drops every request that no
// person started.
#include <webkit2/webkit2.h>

namespace glintmere::shell::gtk {

struct WebWindow;

// Adds the two scripts (top frame, document start) and registers the bridge's message handler.
void add_window_open_bridge(WebKitUserContentManager* manager);

// Hands each URL that arrives over the bridge to the window's new-window handler; a window the handler
// allows is opened by the shell (the page gets no handle to it: window.open has returned already).
void connect_window_open_bridge(WebWindow& web);

}  // namespace glintmere::shell::gtk
