#pragma once
// The two scripts that run before every page of window "main".
#include <string>

#include "url/url.hpp"

namespace glintmere {

// On the built-in pages: tells the start page where the hosted web app lives.
std::string origin_script(const url::Url& production);

// On pages of the hosted web app and the accounts site: tells them the title bar is drawn over the page.
std::string titlebar_script(const url::Url& production, const url::Url& accounts);

}  // namespace glintmere
