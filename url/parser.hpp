#pragma once
// The basic URL parser, filling a URL record.
#include <expected>
#include <string>
#include <string_view>

#include "url/url.hpp"
#include "url/url_record.hpp"

namespace glintmere::url::detail {

// `url` must be cleared; on failure its contents are unspecified.
std::expected<void, std::string> run_basic_parser(std::string_view input, const Url* base, UrlRecord& url);

}  // namespace glintmere::url::detail
