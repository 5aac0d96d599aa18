#include "share/share_error.hpp"

namespace glintmere::share {

std::string share_identifier(const platform::extension::ExtensionSystem& system) {
  auto bundle = system.own_bundle();
  if (!bundle || !bundle->identifier) return {};
  return *bundle->identifier;
}

std::string too_long_text(std::uint64_t record_bytes, std::uint64_t max_bytes) {
  return "The text of this share is too long for Glintmere: written out it takes " + std::to_string(record_bytes) +
         " bytes, and Glintmere takes at most " + std::to_string(max_bytes) + ".";
}

platform::Error GlintmereShareError(const platform::extension::ExtensionSystem& system, std::string_view message) {
  return platform::Error{share_identifier(system), kShareErrorCode, std::string(message)};
}

const platform::LogHandle& GlintmereShareLog(const platform::extension::ExtensionSystem& system) {
  static const platform::LogHandle log = platform::log_create(share_identifier(system), kLogCategory);
  return log;
}

}  // namespace glintmere::share
