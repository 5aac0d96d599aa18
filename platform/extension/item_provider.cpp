#include "platform/extension/item_provider.hpp"

#include "platform/extension/uttype.hpp"

namespace glintmere::platform::extension {

bool has_item_conforming_to(const ItemProvider& provider, std::string_view type_identifier) {
  const auto wanted = type_with_identifier(type_identifier);
  if (!wanted) return false;
  for (const std::string& registered : provider.registered_type_identifiers()) {
    const auto type = type_with_identifier(registered);
    if (type && conforms_to(*type, *wanted)) return true;
  }
  return false;
}

Error unavailable_coercion_error(std::string_view type_identifier) {
  return Error{"NSItemProviderErrorDomain", -1000,
               "Cannot load representation of type " + std::string(type_identifier)};
}

}  // namespace glintmere::platform::extension
