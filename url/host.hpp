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

// parse_host for the host of a special URL that is not empty and holds only ASCII bytes a domain
// keeps as they are or lower-cases (CharClass kDomainPlain and kUpper): it is a domain or an
// IPv4 address.
std::expected<HostKind, std::string> parse_plain_domain(std::string_view input, std::string& out);

}  // namespace glintmere::url::detail
