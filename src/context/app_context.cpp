#include "src/context/app_context.hpp"

#include <algorithm>

#include "src/commands/command_names.hpp"
#include "src/context/default_window_icon.hpp"

namespace glintmere {

namespace {

shell::Config make_config(const BuildSettings& settings) {
  shell::Config config;
  config.product_name = "Glintmere";
  config.version = settings.version;
  config.app_identifier = "com.glintmere.desktop";
  config.frontend_dir = "../loader";
  config.page_policy = std::string(kPagePolicy);
  config.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                         "icons/icon.ico"};
  config.macos_private_api = true;
  config.global_script_api = false;
  nlohmann::ordered_json updater;
  updater["endpoints"] = {settings.production_origin + "/api/desktop/update/{{target}}/{{arch}}/{{current_version}}"};
  updater["pubkey"] = settings.updater_pubkey;
  updater["windows"] = {{"installMode", "passive"}};
  config.plugin_config = nlohmann::ordered_json::object();
  config.plugin_config["updater"] = std::move(updater);
  return config;
}

// "0.8.0" → 0.8.0. The compiled-in text always has three decimal parts.
shell::Version parse_version(std::string_view text) {
  shell::Version version;
  std::uint64_t* parts[] = {&version.major, &version.minor, &version.patch};
  std::size_t part = 0;
  for (char c : text) {
    if (c == '.') {
      if (++part == 3) break;
    } else {
      *parts[part] = *parts[part] * 10 + static_cast<std::uint64_t>(c - '0');
    }
  }
  return version;
}

}  // namespace

const std::vector<std::string>& app_command_names() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> list;
    for (std::size_t i = 0; i < kCommandCount; ++i) list.emplace_back(command_name(static_cast<Command>(i)));
    std::sort(list.begin(), list.end());
    return list;
  }();
  return names;
}

shell::PermissionSet app_permission_set() {
  shell::PermissionSet set;
  for (const auto& command : app_command_names()) {
    const std::string allow = shell::permission_identifier("allow", command);
    const std::string deny = shell::permission_identifier("deny", command);
    set.permissions[allow] = {allow, {command}, {}};
    set.permissions[deny] = {deny, {}, {command}};
  }
  return set;
}

AppContext build_app_context(AppAssets assets, const BuildSettings& settings) {
  AppContext context;
  context.config = make_config(settings);
  context.assets = std::make_unique<AppAssets>(assets);
  context.default_window_icon = {32, 32, default_window_icon_rgba};
  context.package_info = {context.config.product_name, parse_version(context.config.version), "",
                          "Glintmere for macOS, Windows and Linux", "glintmere-desktop"};
  context.permissions = shell::shell_permission_sets();
  context.permissions[shell::kAppPermissionSet] = app_permission_set();
  return context;
}

}  // namespace glintmere
