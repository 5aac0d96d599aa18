#pragma once
// What the Share tool asks of the system besides its input items, as one set of calls, so that the
// tool's logic runs against a double in tests.
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bundle.hpp"
#include "platform/error.hpp"
#include "platform/extension/file_resources.hpp"

namespace glintmere::platform::extension {

// Called once: none when the links were handed over, else why not.
using OpenCompletion = std::function<void(std::optional<Error> error)>;

struct ExtensionSystem {
  // The tool's own bundle (the ".appex" its executable lies in); none for a bare executable.
  std::function<std::optional<Bundle>()> own_bundle;
  // The value of one entitlement of this process; none when it has none.
  std::function<std::optional<PlistValue>(std::string_view key)> entitlement;
  // The container folder of an app group (made on first ask); none when the system gives none.
  std::function<std::optional<std::filesystem::path>(std::string_view group)> group_container;
  // A new random UUID's text (upper-case digits).
  std::function<std::string()> new_uuid;
  // Opens `urls` with the application bundle at `application`; `completion` runs later, once, on the
  // system queue.
  std::function<void(std::vector<std::string> urls, std::filesystem::path application, OpenCompletion completion)>
      open_urls;
  // Runs work on the main thread, later, in order.
  std::function<void(std::function<void()>)> run_on_main_queue;
  // The folder for temporary files.
  std::function<std::filesystem::path()> temporary_directory;
  // What the system knows of a file before it is used (file_resources.hpp).
  std::function<std::expected<FileResources, Error>(const std::filesystem::path& file)> file_resource_values;
};

// The calls answered by this platform: the bundle found from the executable and its
// Entitlements.plist, the group container under the home folder, the kernel's random source,
// handing the links to the running program or starting it, the system queue and the default main
// context, the file's status and its content type from shared-mime-info.
ExtensionSystem real_extension_system();

}  // namespace glintmere::platform::extension
