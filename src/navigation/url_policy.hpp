#pragma once
// Where a URL that a window wants to show belongs: in the program's own windows, with the system's
// default handler, or nowhere.
#include "url/url.hpp"

namespace glintmere {

enum class UrlPolicy { Inside = 0, Outside = 1, Refuse = 2 };

// Pure; any thread. `production` is the hosted web app's origin URL, `accounts` the accounts site's.
UrlPolicy classify_url(const url::Url& url, const url::Url& production, const url::Url& accounts);

}  // namespace glintmere
