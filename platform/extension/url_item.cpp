#include "platform/extension/url_item.hpp"

#include <glib.h>

#include <memory>

#include "url/url.hpp"

namespace glintmere::platform::extension {
namespace {

struct CharsFree {
  void operator()(char* text) const { g_free(text); }
};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

std::optional<URL> url_with_string(std::string_view text) {
  auto parsed = url::parse(text);
  if (!parsed) return std::nullopt;
  URL result{std::string(parsed->href()), std::nullopt};
  if (parsed->scheme() == "file") {
    // GLib decodes the path; a URL naming another host names no file here.
    char* host = nullptr;
    std::unique_ptr<char, CharsFree> path(g_filename_from_uri(result.absolute_string.c_str(), &host, nullptr));
    std::unique_ptr<char, CharsFree> held_host(host);
    const bool local = host == nullptr || host[0] == '\0' || g_ascii_strcasecmp(host, "localhost") == 0;
    if (path && local) result.file_path = std::filesystem::path(path.get());
  }
  return result;
}

URL file_url_with_path(const std::filesystem::path& path) {
  std::unique_ptr<char, CharsFree> uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
  return URL{uri ? std::string(uri.get()) : "file://" + path.string(), path};
}

std::optional<URL> url_with_data_representation(std::span<const std::uint8_t> data) {
  std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  if (text.empty() || text.find('\0') != std::string_view::npos) return std::nullopt;
  return url_with_string(text);
}

std::string last_path_component(const URL& url) {
  if (url.file_path) {
    std::filesystem::path path = *url.file_path;
    if (!path.has_filename()) path = path.parent_path();
    std::string name = path.filename().string();
    return name.empty() ? "/" : name;
  }
  auto parsed = url::parse(url.absolute_string);
  if (!parsed) return {};
  std::string_view path = parsed->pathname();
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path.empty()) return {};
  if (path == "/") return "/";
  const auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace glintmere::platform::extension
