#pragma once
// The navigation policy as the web view meets it: every window of the program (window "main" and each
// popup) gets these handlers, so that it loads only what belongs inside and hands the rest out.
#include <string>

#include "shell/app.hpp"
#include "shell/window.hpp"
#include "url/url.hpp"

namespace glintmere {

// Switches the shell's own drag-and-drop handler off (dropped files reach the page as ordinary drag
// events) and installs the navigation and new-window handlers, each over its own copies of the
// application handle and the two origins, and the download handler.
shell::WindowBuilder attach_page_handlers(shell::WindowBuilder builder, const shell::AppHandle& app,
                                          const url::Url& production, const url::Url& accounts);

// The navigation handler: true lets the web view go on to `url`. A URL that is not Inside is handed to
// open_outside and the window stays where it was. Main thread.
bool allow_navigation(const shell::AppHandle& app, const url::Url& url, const url::Url& production,
                      const url::Url& accounts);

// The new-window handler: an Inside URL opens a popup window of the program's own (spawned on the
// async runtime, not awaited); anything else goes to open_outside. The features the page asked for
// are ignored, and the web view is always told Deny. Main thread.
shell::NewWindowResponse handle_new_window(const shell::AppHandle& app, const url::Url& production,
                                           const url::Url& accounts, const std::string& url,
                                           const shell::NewWindowFeatures& features);

}  // namespace glintmere
