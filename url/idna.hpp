#pragma once
// Domain to ASCII for the host parser: appends to a buffer instead of returning a new string.
#include <expected>
#include <string>
#include <string_view>

namespace glintmere::url::detail {

// Appends the result of domain to ASCII (UTF-8 input) to out; on failure out is left unchanged.
std::expected<void, std::string> append_domain_to_ascii(std::string_view domain, bool be_strict, std::string& out);

}  // namespace glintmere::url::detail
