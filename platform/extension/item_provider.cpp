#include "platform/extension/item_provider.hpp"

#include "platform/extension/uttype.hpp"
#include "platform/share_limits.hpp"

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

namespace {
// Foundation's code for a file too large to be read into memory.
constexpr std::string_view kCocoaErrorDomain = "NSCocoaErrorDomain";
constexpr std::int64_t kFileReadTooLargeError = 132;
}  // namespace

Error data_too_large_error() {
  return Error{std::string(kCocoaErrorDomain), kFileReadTooLargeError,
               "The shared data could not be read: it is larger than " + std::to_string(kMaxShareFileBytes) +
                   " bytes, the most a share takes of one file."};
}

bool is_data_too_large(const Error& error) {
  return error.domain == kCocoaErrorDomain && error.code == kFileReadTooLargeError;
}

}  // namespace glintmere::platform::extension
