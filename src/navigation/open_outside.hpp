#pragma once
// Links that leave the program: handed to the system's default browser or mail program.
#include "shell/app.hpp"
#include "url/url.hpp"

namespace glintmere {

// Hands `url` to the URL opener when classify_url says Outside; anything else is left alone. An error
// of the opener is dropped: the click then simply has no effect. Any thread.
void open_outside(const shell::AppHandle& app, const url::Url& url, const url::Url& production,
                  const url::Url& accounts);

}  // namespace glintmere
