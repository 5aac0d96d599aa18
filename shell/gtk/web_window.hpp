#pragma once
// Building a web-view window from its settings: the GTK window, the web view in it, the buttons over
// the page, the scripts, the handlers and the saved state.
#include <expected>
#include <string>

#include "shell/gtk/engine.hpp"
#include "shell/window.hpp"

namespace glintmere::shell::gtk {

// Builds the window on the main thread and registers it under its label. With `related`, the web view
// shares that view's web process and is left empty for WebKit to load (a window a page opened).
std::expected<WebWindow*, std::string> build_web_window(Engine& engine, WindowSpec spec,
                                                        WebKitWebView* related = nullptr);

// The label of the next window a page opens that the program lets WebKit open: "opened-" and a number
// counted from 1.
std::string next_opened_label();

// The URL a window starts at: a built-in page under the asset scheme, or the external URL as given.
std::string start_url(const WindowUrl& url);

}  // namespace glintmere::shell::gtk
