#pragma once
// What window "main" does when a page has loaded: a sign-in page means no one is signed in, so no
// unread count may stay on the Dock badge.
#include <string>

#include "shell/app.hpp"
#include "shell/window.hpp"
#include "url/url.hpp"

namespace glintmere {

// True for a finished load of a page whose path is exactly "/login" (any origin) or of the accounts
// site's "/signin"; a query or fragment does not matter. Pure.
bool load_clears_badge(const std::string& page_url, shell::PageLoadEvent event, const url::Origin& accounts);

// The page-load handler of window "main". Main thread.
void handle_page_load(const shell::AppHandle& app, const url::Origin& accounts, const std::string& page_url,
                      shell::PageLoadEvent event);

// The handler as a window builder takes it, over a weak copy of the application handle and the origin
// of `accounts`, computed once.
shell::PageLoadHandler page_load_handler(const shell::AppHandle& app, const url::Url& accounts);

}  // namespace glintmere
