#include "tools/pack_assets/inline_code_check.hpp"

#include <algorithm>
#include <cctype>

namespace glintmere::tools {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::string lowercase_without_comments(std::string_view html) {
  std::string out;
  out.reserve(html.size());
  for (std::size_t i = 0; i < html.size();) {
    if (html.substr(i, 4) == "<!--") {
      const std::size_t end = html.find("-->", i + 4);
      if (end == std::string_view::npos) break;
      i = end + 3;
      continue;
    }
    out += static_cast<char>(std::tolower(static_cast<unsigned char>(html[i])));
    ++i;
  }
  return out;
}

// Start of each tag named `name` (so "<scripts" is not "<script").
std::size_t find_tag(const std::string& html, std::string_view name, std::size_t from) {
  for (std::size_t at = html.find(name, from); at != std::string::npos; at = html.find(name, at + 1)) {
    const std::size_t after = at + name.size();
    if (after == html.size() || is_space(html[after]) || html[after] == '>' || html[after] == '/') return at;
  }
  return std::string::npos;
}

bool has_src_attribute(std::string_view tag) {
  for (std::size_t at = tag.find("src"); at != std::string_view::npos; at = tag.find("src", at + 1)) {
    if (at == 0 || !is_space(tag[at - 1])) continue;
    std::size_t after = at + 3;
    while (after < tag.size() && is_space(tag[after])) ++after;
    if (after < tag.size() && tag[after] == '=') return true;
  }
  return false;
}

}  // namespace

std::expected<void, std::string> check_no_inline_code(std::string_view html) {
  const std::string text = lowercase_without_comments(html);
  for (std::size_t at = find_tag(text, "<script", 0); at != std::string::npos;
       at = find_tag(text, "<script", at + 1)) {
    const std::size_t end = text.find('>', at);
    const std::string_view tag = std::string_view(text).substr(at, end == std::string::npos ? end : end - at);
    if (!has_src_attribute(tag)) return std::unexpected("inline <script> element");
  }
  if (find_tag(text, "<style", 0) != std::string::npos) return std::unexpected("inline <style> element");
  return {};
}

}  // namespace glintmere::tools
