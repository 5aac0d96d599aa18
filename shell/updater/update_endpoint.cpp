#include "shell/updater/update_endpoint.hpp"

#include <sys/utsname.h>

namespace glintmere::shell::updater {
namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

bool is_loopback(std::string_view host) {
  // The parser writes IPv4 hosts in dotted decimal and IPv6 hosts in brackets, compressed.
  return host == "localhost" || host == "[::1]" ||
         (host.starts_with("127.") && host.find_first_not_of("0123456789.") == std::string_view::npos);
}

}  // namespace

std::string machine_arch() {
  utsname name{};
  if (::uname(&name) != 0) return "unknown";
  return name.machine;
}

std::string fill_endpoint(std::string_view pattern, std::string_view target, std::string_view arch,
                          std::string_view current_version) {
  std::string out(pattern);
  replace_all(out, "{{target}}", target);
  replace_all(out, "{{arch}}", arch);
  replace_all(out, "{{current_version}}", current_version);
  return out;
}

std::optional<std::string> refuse_update_origin(const url::Url& endpoint) {
  if (endpoint.scheme() == "https") return std::nullopt;
  if (endpoint.scheme() == "http" && is_loopback(endpoint.hostname())) return std::nullopt;
  return "the update endpoint " + std::string(endpoint.href()) + " is not https";
}

std::optional<std::string> refuse_fetch(const url::Url& endpoint, std::string_view text) {
  auto target = url::parse(text);
  if (!target) return "`" + std::string(text) + "` is not a valid URL";
  if (target->scheme() != endpoint.scheme())
    return std::string(text) + " leaves the update origin's scheme (" + std::string(endpoint.scheme()) + ")";
  if (target->scheme() == "http" && !is_loopback(target->hostname()))
    return std::string(text) + " leaves the loopback test origin";
  return std::nullopt;
}

}  // namespace glintmere::shell::updater
