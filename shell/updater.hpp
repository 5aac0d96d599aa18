#pragma once
// The self-updater as the program sees it: built for one check from the compiled-in configuration, it
// asks the update endpoint, and downloads and installs what it offers. The real one lives in
// shell/updater; tests give the updater facility a double.
#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

namespace glintmere::shell {

class AppHandle;

// What building an updater takes: the context's "updater" configuration, the running version and the
// time-out of its network requests.
struct UpdaterConfig {
  std::vector<std::string> endpoints;  // with {{target}}, {{arch}} and {{current_version}} to fill in
  std::string pubkey;                  // base64 of a minisign public-key file
  std::string current_version;
  std::chrono::seconds timeout{30};
};

// An update the endpoint offers.
struct Update {
  std::string version;          // the offered version, as the endpoint states it
  std::string current_version;  // the running version
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string download_url;
  std::string signature;  // base64 of the bundle's minisign signature file
};

// Errors are display texts.
using CheckResult = std::expected<std::optional<Update>, std::string>;
using InstallResult = std::expected<void, std::string>;

struct Updater {
  // No update (nothing), an update newer than the running version, or an error.
  std::function<asio::awaitable<CheckResult>()> check;
  // Fetches the bundle, verifies its signature and puts it in place of the running program's bundle.
  // The program is not restarted: that is the caller's AppHandle::restart.
  std::function<asio::awaitable<InstallResult>(Update)> download_and_install;
};

using UpdaterFactory = std::function<std::expected<Updater, std::string>(const AppHandle&, UpdaterConfig)>;

}  // namespace glintmere::shell
