#pragma once
// Which built-in page a request under the asset scheme gets, and how it is labelled.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/assets.hpp"

namespace glintmere::shell {

struct ResolvedAsset {
  std::string key;  // the key that was found, always with a leading "/"
  std::vector<std::uint8_t> bytes;
};

// The page for a request path (as it appears in the URL, percent-encoded): one trailing "/" is dropped
// and the escapes decoded; an empty path is "index.html". When that key finds nothing, the path with
// ".html", then with "/index.html", then "index.html" itself are tried, so an unknown path under the
// asset host shows the start page. Nothing only when all four miss.
std::optional<ResolvedAsset> resolve_asset(const Assets& assets, std::string_view request_path);

// URL Standard, "percent-decode": "%" with two hex digits becomes that byte; any other "%" stays.
std::string percent_decode(std::string_view text);

// The Content-Type a page is sent with, from its key's extension.
std::string_view media_type_for(std::string_view key);

// True when the key names an HTML page, which is sent with the page policy.
bool is_html_key(std::string_view key);

}  // namespace glintmere::shell
