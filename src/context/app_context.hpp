#pragma once
// The compiled-in application context: configuration, built-in pages, default window icon, package
// information and permission data, built once on the context thread and handed to the shell whole.
#include <string>
#include <string_view>

#include "shell/context.hpp"
#include "src/context/app_assets.hpp"

namespace glintmere {

using AppContext = shell::Context;

// The content security policy of the built-in pages.
inline constexpr std::string_view kPagePolicy =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self'; connect-src https: "
    "http://localhost:* http://127.0.0.1:*";

// The values fixed when the program is built.
struct BuildSettings {
  std::string production_origin;  // ASCII serialization, no trailing slash
  std::string updater_pubkey;     // base64 of a minisign public-key file
  std::string version = "0.8.0";  // the program's version (a test build of a later version differs)
};

AppContext build_app_context(AppAssets assets, const BuildSettings& settings);

// The program's own permission set: "allow-" and "deny-" for each of its commands.
shell::PermissionSet app_permission_set();

// The names of the program's page commands, in alphabetical order.
const std::vector<std::string>& app_command_names();

}  // namespace glintmere
