#pragma once
// How the top frame's own script opens windows, whether or not a person has just clicked.
//
// WebKitGTK does not say which frame asked for a new window, so `create` alone cannot tell the page's
// own window.open (which the new-window handler decides, click or not) from a frame's (a mail body's,
// another site's), which must not open or hand out anything unless a person started it. The top frame
// therefore gets a window.open of its own, which talks to the program across a bridge that only the
// top document reaches: an event on that document, heard by a script in a world of the program's own,
// whose message handlers no page script can see. A frame of another origin cannot reach the top
// document, and its own window.open still goes to `create`, which drops every request that no person
// started and that the top frame did not announce.
//
// - Unnamed (or "_blank"): the URL is handed across the bridge to the new-window handler, and WebKit
//   is not asked at all.
// - Under a name: only WebKit knows whether a frame or window of the page bears it (then it navigates
//   that one and no new window is asked for). So the URL is announced across the bridge, WebKit's own
//   window.open runs, and the announcement is withdrawn when it returns. A `create` that comes in
//   between, for that URL, is the top frame's: WebKit sends it over the same connection as the
//   announcement, ordered after it, and the page's script is still inside the call.
// - "_self", "_parent" and "_top" navigate; those stay WebKit's.
#include <string>

#include <webkit2/webkit2.h>

namespace glintmere::shell::gtk {

struct WebWindow;

// Adds the two scripts (top frame, document start) and registers the bridge's message handlers.
void add_window_open_bridge(WebKitUserContentManager* manager);

// Hands each URL that arrives over the bridge to the window's new-window handler; a window the handler
// allows is opened by the shell (the page gets no handle to it: window.open has returned already).
// Keeps the window's announced opens, which a new document starts without.
void connect_window_open_bridge(WebWindow& web);

// Whether a new-window request for `url` that no person started is the top frame's own named
// window.open, announced and not yet withdrawn; the announcement is used up.
bool take_announced_open(WebWindow& web, const std::string& url);

}  // namespace glintmere::shell::gtk
