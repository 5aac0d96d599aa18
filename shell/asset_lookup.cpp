#include "shell/asset_lookup.hpp"

#include <utility>

namespace glintmere::shell {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool ends_with_ignoring_case(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  text.remove_prefix(text.size() - suffix.size());
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != suffix[i]) return false;
  }
  return true;
}

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      int high = hex_value(text[i + 1]), low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

std::optional<ResolvedAsset> resolve_asset(const Assets& assets, std::string_view request_path) {
  if (request_path.ends_with('/')) request_path.remove_suffix(1);
  std::string path = percent_decode(request_path);
  if (!path.empty() && path.front() != '/') path.insert(path.begin(), '/');

  const std::string start_page = "/index.html";
  std::vector<std::string> candidates;
  if (!path.empty()) candidates = {path, path + ".html", path + "/index.html"};
  candidates.push_back(start_page);
  for (const auto& key : candidates) {
    if (auto bytes = assets.get(key)) return ResolvedAsset{key, std::move(*bytes)};
  }
  return std::nullopt;
}

bool is_html_key(std::string_view key) { return ends_with_ignoring_case(key, ".html"); }

std::string_view media_type_for(std::string_view key) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},
      {".css", "text/css"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".json", "application/json"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
  };
  for (const auto& [extension, type] : kTypes)
    if (ends_with_ignoring_case(key, extension)) return type;
  return "application/octet-stream";
}

}  // namespace glintmere::shell
