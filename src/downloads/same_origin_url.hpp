#pragma once
// Whether a URL the page names belongs to the hosted web app's origin.
#include <optional>
#include <string_view>

#include "url/url.hpp"

namespace glintmere {

// `text` parsed as an absolute URL when its origin is the same tuple origin as `origin`'s (scheme,
// host and port, a default port counting as that port); none for text that does not parse, a
// relative reference, another origin or an opaque one.
std::optional<url::Url> same_origin_url(std::string_view text, const url::Url& origin);

}  // namespace glintmere
