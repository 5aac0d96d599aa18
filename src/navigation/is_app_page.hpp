#pragma once
// Which pages are the hosted web app itself, as opposed to its API answers or other sites.
#include "url/url.hpp"

namespace glintmere {

// True when `url` has the same origin as `origin` and its path does not begin with "/api/".
bool is_app_page(const url::Url& url, const url::Url& origin);

}  // namespace glintmere
