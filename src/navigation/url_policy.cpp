#include "src/navigation/url_policy.hpp"

#include "shell/authority.hpp"

namespace glintmere {

UrlPolicy classify_url(const url::Url& url, const url::Url& production, const url::Url& accounts) {
  const std::string_view scheme = url.scheme();
  // A blob: URL carries the origin of the page that made it, so the hosted app's own blobs stay inside.
  const url::Origin origin = url.origin();
  if (origin == production.origin()) return UrlPolicy::Inside;
  if ((scheme == "http" || scheme == "https") && origin == accounts.origin()) return UrlPolicy::Inside;
  // The built-in pages: the asset scheme's origin is opaque, so it is matched by its parts.
  if (scheme == shell::kAssetScheme && url.hostname() == shell::kAssetHost && url.port().empty())
    return UrlPolicy::Inside;
  if (scheme == "about") return UrlPolicy::Inside;
  if (scheme == "https" || scheme == "http" || scheme == "mailto") return UrlPolicy::Outside;
  return UrlPolicy::Refuse;
}

}  // namespace glintmere
