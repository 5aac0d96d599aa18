#include "src/downloads/same_origin_url.hpp"

namespace glintmere {

std::optional<url::Url> same_origin_url(std::string_view text, const url::Url& origin) {
  auto parsed = url::parse(text);
  if (!parsed) return std::nullopt;
  const url::Origin own = parsed->origin();
  // Opaque origins equal only themselves; neither side may be one.
  if (own.is_opaque() || !(own == origin.origin())) return std::nullopt;
  return std::move(*parsed);
}

}  // namespace glintmere
