#pragma once
// The setup hook: runs once on the main thread when the loop starts, before the first run event.
#include <expected>
#include <string>
#include <vector>

#include "shell/app.hpp"
#include "url/url.hpp"

namespace glintmere {

// `launch_args` are the program's arguments after its path: the links it was started with.
std::expected<void, std::string> setup_app(const shell::AppHandle& app, const url::Url& production,
                                           const url::Url& accounts, const std::vector<std::string>& launch_args = {});

// The user agent's application name: "GlintmereDesktop/" and the package version.
std::string user_agent_application_name(const shell::PackageInfo& package);

}  // namespace glintmere
