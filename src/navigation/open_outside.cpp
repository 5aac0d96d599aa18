#include "src/navigation/open_outside.hpp"

#include "src/navigation/url_policy.hpp"

namespace glintmere {

void open_outside(const shell::AppHandle& app, const url::Url& url, const url::Url& production,
                  const url::Url& accounts) {
  if (classify_url(url, production, accounts) != UrlPolicy::Outside) return;
  (void)app.open_url(std::string(url.href()));
}

}  // namespace glintmere
