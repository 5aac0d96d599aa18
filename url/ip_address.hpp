#pragma once
// IPv4 and IPv6 addresses of hosts (URL Standard, "IPv4 parser", "IPv6 parser" and their
// serializers), and the "ends in a number" checker that decides when a domain is an IPv4 address.
#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace glintmere::url::detail {

using Ipv6Address = std::array<std::uint16_t, 8>;

bool ends_in_a_number(std::string_view ascii_domain) noexcept;

std::expected<std::uint32_t, std::string> parse_ipv4(std::string_view ascii_domain);
std::expected<Ipv6Address, std::string> parse_ipv6(std::string_view input);

void append_ipv4(std::string& out, std::uint32_t address);
void append_ipv6(std::string& out, const Ipv6Address& address);  // without brackets

}  // namespace glintmere::url::detail
