#include "shell/opened_urls.hpp"

#include "url/url.hpp"

namespace glintmere::shell {

Opened opened_urls(const std::vector<std::string>& uris) {
  Opened opened;
  for (const std::string& uri : uris) {
    if (auto parsed = url::parse(uri)) opened.urls.emplace_back(parsed->href());
  }
  return opened;
}

}  // namespace glintmere::shell
