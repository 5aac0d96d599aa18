#pragma once
// The shell's facilities and their options, registered on the builder in the order the program chooses
// and set up in that order when the shell is built.
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "shell/updater.hpp"

namespace glintmere::shell {

class AppHandle;

// A second launch hands its arguments (program path first) and working folder to the running program,
// which receives them on an async-runtime worker; the second process then ends with status 0.
struct SingleInstanceOptions {
  std::function<void(const AppHandle&, std::vector<std::string> args, std::string cwd)> on_second_launch;
};

enum StateFlag : unsigned {
  kStateSize = 1u << 0,
  kStatePosition = 1u << 1,
  kStateMaximized = 1u << 2,
  kStateVisible = 1u << 3,
  kStateDecorations = 1u << 4,
  kStateFullscreen = 1u << 5,
};

struct WindowStateOptions {
  std::string filename = ".window-state.json";  // in the configuration folder
  unsigned flags = kStateSize | kStatePosition | kStateMaximized | kStateVisible | kStateDecorations |
                   kStateFullscreen;
  std::function<bool(std::string_view label)> filter;  // which windows are tracked; empty = all
};

struct NotificationOptions {};
struct UrlOpenerOptions {};
// Endpoints and key come from the context's configuration; `make` builds the updater for one check
// (shell/updater's self_updater, or a test's double). Without it no updater can be built.
struct UpdaterOptions {
  UpdaterFactory make;
};

struct LaunchAtLoginOptions {
  enum class Mechanism { LaunchAgent, LoginItemScript } mechanism = Mechanism::LaunchAgent;
  std::vector<std::string> args;
};

using Facility = std::variant<SingleInstanceOptions, WindowStateOptions, NotificationOptions, UrlOpenerOptions,
                              UpdaterOptions, LaunchAtLoginOptions>;

}  // namespace glintmere::shell
