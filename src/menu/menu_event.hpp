#pragma once
// Clicks on the program's menu items: bring the app forward, quit, open the web app's settings,
// reload, check for updates.
#include <expected>
#include <string>

#include "shell/app.hpp"
#include "shell/menu.hpp"
#include "url/url.hpp"

namespace glintmere {

// The menu-event handler. While a quit is under way only "quit" still acts. Main thread.
void handle_menu_event(const shell::AppHandle& app, const shell::MenuEvent& event);

// The script that asks an app page to open its settings: a cancelable "glintmere:open-settings" event,
// then "/settings" unless a listener cancelled it or the page is there already.
extern const char kOpenSettingsScript[];

// Where Reload takes window "main" from `current` (its page, when it could be read): the same page
// when it is an app page or one of the built-in pages, otherwise the hosted web app's origin.
std::string reload_target(const std::expected<std::string, std::string>& current, const url::Url& origin);

// Where Settings… takes a window that shows no app page: the web app's "/settings".
std::string settings_page(const url::Url& origin);

}  // namespace glintmere
