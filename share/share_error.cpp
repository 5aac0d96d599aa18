#include "share/share_error.hpp"

namespace glintmere::share {

std::string share_identifier(const platform::extension::ExtensionSystem& system) {
  auto bundle = system.own_bundle();
  if (!bundle || !bundle->identifier) return {};
  return *bundle->identifier;
}

platform::Error GlintmereShareError(const platform::extension::ExtensionSystem& system, std::string_view message) {
  return platform::Error{share_identifier(system), kShareErrorCode, std::string(message)};
}

const platform::LogHandle& GlintmereShareLog(const platform::extension::ExtensionSystem& system) {
  static const platform::LogHandle log = platform::log_create(share_identifier(system), kLogCategory);
  return log;
}

}  // namespace glintmere::share
