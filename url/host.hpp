#pragma once
// The URL Standard's host parser: IPv6 in brackets, opaque hosts of non-special URLs, and
// domains (through domain to ASCII) that may turn out to be IPv4 addresses.
#include <expected>
#include <string>
#include <string_view>

#include "url/url.hpp"

namespace glintmere::url::detail {

// Appends the serialized host to out and returns its kind; on failure out is left unchanged.
std::expected<HostKind, std::string> parse_host(std::string_view input, bool is_opaque, std::string& out);

}  // namespace glintmere::url::detail
