#include "shell/page_policy.hpp"

#include <optional>
#include <vector>

namespace glintmere::shell {
namespace {

// Content Security Policy Level 3, "parse a serialized CSP": ASCII whitespace around a directive and
// between its tokens is insignificant.
bool is_ascii_whitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_ascii_whitespace(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_ascii_whitespace(text.back())) text.remove_suffix(1);
  return text;
}

std::string_view directive_name(std::string_view directive) {
  std::size_t end = 0;
  while (end < directive.size() && !is_ascii_whitespace(directive[end])) ++end;
  return directive.substr(0, end);
}

// Directive names are ASCII case-insensitive.
bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Only the first directive of a name counts (CSP3, "parse a serialized CSP", step 2.5), so that is
// the one to extend.
std::optional<std::size_t> find_directive(const std::vector<std::string>& directives, std::string_view name) {
  for (std::size_t i = 0; i < directives.size(); ++i)
    if (same_name(directive_name(directives[i]), name)) return i;
  return std::nullopt;
}

void add_to_directive(std::vector<std::string>& directives, std::string_view name,
                      const std::vector<std::string_view>& wanted) {
  if (wanted.empty()) return;

  std::optional<std::size_t> index = find_directive(directives, name);
  if (!index) {
    std::optional<std::size_t> fallback = find_directive(directives, "default-src");
    if (!fallback) return;
    std::string_view inherited = directives[*fallback];
    inherited.remove_prefix(directive_name(inherited).size());
    directives.push_back(std::string(name) + std::string(inherited));
    index = directives.size() - 1;
  }
  for (std::string_view source : wanted) {
    directives[*index] += ' ';
    directives[*index] += source;
  }
}

void add_sources(std::vector<std::string>& directives, std::string_view name, std::span<const HashSource> sources,
                 HashKind kind) {
  std::vector<std::string_view> wanted;
  for (const auto& source : sources)
    if (source.kind == kind) wanted.push_back(source.source);
  add_to_directive(directives, name, wanted);
}

}  // namespace

std::string page_policy_header(std::string_view policy, std::span<const HashSource> sources,
                               std::string_view channel_origin) {
  std::vector<std::string> directives;
  while (!policy.empty()) {
    std::size_t end = policy.find(';');
    std::string_view directive = trim(policy.substr(0, end));
    if (!directive.empty()) directives.emplace_back(directive);
    policy = end == std::string_view::npos ? std::string_view{} : policy.substr(end + 1);
  }

  add_sources(directives, "script-src", sources, HashKind::Script);
  add_sources(directives, "style-src", sources, HashKind::Style);
  if (!channel_origin.empty()) add_to_directive(directives, "connect-src", {channel_origin});

  std::string header;
  for (const auto& directive : directives) {
    if (!header.empty()) header += "; ";
    header += directive;
  }
  return header;
}

}  // namespace glintmere::shell
