#pragma once
// The shell's self-updater: the updater facility's factory for the real program.
//
// Check: GET the endpoint with {{target}} "linux", {{arch}} the machine's and {{current_version}} the
// running version filled in, within the time-out. 204 is no update; 200 is a JSON description read
// with the strict reader (shell/updater/update_description.hpp); an update is offered only when its
// version is greater than the running one. Any other answer is an error.
//
// Download and install: the bundle (.tar.gz of the application folder) streams into a nameless file
// beside the installed bundle while its BLAKE2b hash is taken; the minisign signature is checked
// against the compiled-in key before a single byte is unpacked; then bundle_install.hpp puts it in
// place. Network waits are bounded by the time-out; the check as a whole too, and the download by
// its pace.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "shell/updater.hpp"
#include "shell/updater/http_fetch.hpp"
#include "shell/updater/minisign.hpp"
#include "url/url.hpp"

namespace glintmere::shell {
class AppHandle;
}

namespace glintmere::shell::updater {

// A bundle download that brings less than 64 KiB in a minute (about 1 KiB/s, far below any line a
// person still uses, where a bundle of tens of MiB takes hours) ends as a failed one, so a server
// that trickles cannot keep a check running, and the checks after it from coming, for ever.
inline constexpr MinimumPace kBundlePace{std::chrono::seconds(60), 64 * 1024};

// Everything one updater works from, fixed when it is built.
struct UpdatePlan {
  std::vector<url::Url> endpoints;  // variables filled in
  MinisignKey key;
  std::string current_version;
  std::chrono::seconds timeout{30};
  MinimumPace download_pace = kBundlePace;
  std::optional<std::filesystem::path> bundle;  // the installed bundle; none for a bare program
  std::string identifier;                       // the bundle identifier an update must have
  std::string executable;                       // the program file's name inside Contents/MacOS
};

// Fills and checks the endpoints and reads the key. The installed bundle and what it must stay are
// left for the caller to set.
std::expected<UpdatePlan, std::string> make_update_plan(const UpdaterConfig& config);

// The two steps, blocking; run them on the blocking pool.
CheckResult check_for_update(const UpdatePlan& plan);
InstallResult download_and_install(const UpdatePlan& plan, const Update& update);

// The factory to register: `.facility(shell::UpdaterOptions{shell::updater::self_updater})`. The
// installed bundle is the one this process runs from.
std::expected<Updater, std::string> self_updater(const AppHandle& app, UpdaterConfig config);

}  // namespace glintmere::shell::updater
