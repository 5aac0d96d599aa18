#pragma once
// Everything the program compiles in and hands to the shell when the shell is built. Built once, before
// any window exists, and read-only afterwards.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/assets.hpp"
#include "shell/permissions.hpp"

namespace glintmere::shell {

struct Version {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string text() const {
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  }
  bool operator==(const Version&) const = default;
};

struct PackageInfo {
  std::string name;
  Version version;
  std::string authors;
  std::string description;
  std::string package_name;
};

struct Config {
  std::string product_name;
  std::string version;
  std::string app_identifier;
  std::string frontend_dir;
  std::string page_policy;
  std::vector<std::string> bundle_icons;
  bool macos_private_api = false;
  bool global_script_api = false;
  nlohmann::ordered_json plugin_config = nlohmann::ordered_json::object();
};

// Straight (not premultiplied) RGBA, 8 bits per channel, rows top to bottom.
struct Image {
  std::uint32_t width = 0, height = 0;
  std::span<const std::uint8_t> rgba;
};

struct Context {
  Config config;
  std::unique_ptr<Assets> assets;
  Image default_window_icon;
  PackageInfo package_info;
  PermissionData permissions;
};

}  // namespace glintmere::shell
