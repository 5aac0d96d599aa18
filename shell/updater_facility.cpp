// AppHandle::updater: the updater facility's configuration read from the context.
#include "shell/app.hpp"
#include "shell/app_core.hpp"

namespace glintmere::shell {

std::expected<Updater, std::string> AppHandle::updater(std::chrono::seconds timeout) const {
  const UpdaterOptions* options = nullptr;
  for (const auto& facility : core_->facilities)
    if (const auto* found = std::get_if<UpdaterOptions>(&facility)) options = found;
  if (options == nullptr || !options->make) return std::unexpected("the updater is not registered");

  const auto& plugins = core_->context.config.plugin_config;
  const auto settings = plugins.find("updater");
  if (settings == plugins.end() || !settings->is_object()) return std::unexpected("the updater is not configured");
  UpdaterConfig config;
  if (const auto endpoints = settings->find("endpoints"); endpoints != settings->end() && endpoints->is_array()) {
    for (const auto& endpoint : *endpoints)
      if (endpoint.is_string()) config.endpoints.push_back(endpoint.get<std::string>());
  }
  if (config.endpoints.empty()) return std::unexpected("the updater has no endpoint");
  if (const auto pubkey = settings->find("pubkey"); pubkey != settings->end() && pubkey->is_string())
    config.pubkey = pubkey->get<std::string>();
  if (config.pubkey.empty()) return std::unexpected("the updater has no public key");
  config.current_version = core_->context.package_info.version.text();
  config.timeout = timeout;
  return options->make(*this, std::move(config));
}

}  // namespace glintmere::shell
