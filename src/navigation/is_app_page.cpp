#include "src/navigation/is_app_page.hpp"

namespace glintmere {

bool is_app_page(const url::Url& url, const url::Url& origin) {
  return url.origin() == origin.origin() && !url.pathname().starts_with("/api/");
}

}  // namespace glintmere
