// The Url value type: its getters, and parse().
#include "url/url.hpp"

#include "url/parser.hpp"
#include "url/url_record.hpp"

namespace glintmere::url {

Url::Url() {
  href_ = "about:blank";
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

bool Url::is_special() const noexcept { return detail::scheme_kind(scheme()) != detail::SchemeKind::not_special; }

namespace detail {

std::optional<std::string_view> UrlAccess::query(const Url& url) noexcept {
  if (url.o_.query_begin == Url::kAbsent) return std::nullopt;
  std::uint32_t end =
      url.o_.fragment_begin == Url::kAbsent ? static_cast<std::uint32_t>(url.href_.size()) : url.o_.fragment_begin;
  return url.slice(url.o_.query_begin + 1, end);
}

std::optional<std::string_view> UrlAccess::fragment(const Url& url) noexcept {
  if (url.o_.fragment_begin == Url::kAbsent) return std::nullopt;
  return url.slice(url.o_.fragment_begin + 1, static_cast<std::uint32_t>(url.href_.size()));
}

}  // namespace detail

std::expected<Url, std::string> parse(std::string_view input, const Url* base) {
  // One record per thread, so its strings keep their capacity from parse to parse.
  thread_local detail::UrlRecord record;
  record.clear();
  auto parsed = detail::run_basic_parser(input, base, record);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  // The offsets into the href are 32-bit.
  const std::size_t size = record.scheme.size() + record.username.size() + record.password.size() + record.host.size() +
                           record.path.size() + record.query.size() + record.fragment.size() + 32;
  if (size > UINT32_MAX) return std::unexpected("the URL is longer than 4 GiB");
  return detail::UrlAccess::serialize(record);
}

}  // namespace glintmere::url
