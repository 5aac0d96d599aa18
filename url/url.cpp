// The Url value type: its getters, and parse().
#include "url/url.hpp"

#include "url/parser.hpp"
#include "url/url_access.hpp"

namespace glintmere::url {

Url::Url() : href_("about:blank") {
  o_.scheme_end = 5;
  o_.username_begin = o_.username_end = o_.password_begin = o_.password_end = 6;
  o_.host_begin = o_.host_end = o_.port_begin = o_.port_end = 6;
  o_.path_begin = 6;
  o_.path_end = 11;
  o_.opaque_path = true;
}

std::optional<std::uint16_t> Url::port_number() const noexcept {
  if (o_.port < 0) return std::nullopt;
  return static_cast<std::uint16_t>(o_.port);
}

std::string_view Url::search() const noexcept {
  if (o_.query_begin == kAbsent) return {};
  std::uint32_t end = o_.fragment_begin == kAbsent ? static_cast<std::uint32_t>(href_.size()) : o_.fragment_begin;
  return end - o_.query_begin > 1 ? slice(o_.query_begin, end) : std::string_view();
}

std::string_view Url::hash() const noexcept {
  if (o_.fragment_begin == kAbsent || href_.size() - o_.fragment_begin <= 1) return {};
  return slice(o_.fragment_begin, static_cast<std::uint32_t>(href_.size()));
}

bool Url::is_special() const noexcept { return o_.scheme_kind != detail::SchemeKind::not_special; }

std::expected<Url, std::string> parse(std::string_view input, const Url* base) {
  // The parser writes straight into the returned Url.
  std::expected<Url, std::string> result;
  auto parsed = detail::run_basic_parser(input, base, *result);
  // The offsets into the href are 32-bit.
  if (parsed && result->href().size() > UINT32_MAX) parsed = std::unexpected("the URL is longer than 4 GiB");
  if (!parsed) result = std::unexpected(std::move(parsed.error()));
  return result;
}

}  // namespace glintmere::url
