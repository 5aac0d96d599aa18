#pragma once
// What the program asks of the system to learn and to change which application handles mail links,
// as one set of calls, so that the program's logic runs against a double in tests.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/process_info.hpp"
#include "platform/workspace.hpp"

namespace glintmere::platform {

struct MailAppSystem {
  // The main bundle's identifier and folder; none for a bare executable.
  std::function<std::optional<std::string>()> bundle_identifier;
  std::function<std::optional<std::filesystem::path>()> bundle_path;
  // The identifier of the application that opens `url`; none when there is none or it has none.
  std::function<std::optional<std::string>(std::string_view url)> application_for_url;
  // Makes the application at `bundle` the default for `scheme`; `completion` is called at most once,
  // from any thread, before or after this returns.
  std::function<void(const std::filesystem::path& bundle, std::string_view scheme, SetDefaultCompletion completion)>
      set_default_for_scheme;
  std::function<bool(OsVersion)> os_at_least;
};

// The calls answered by this platform: the bundle found from the executable, GIO's default
// handlers, and the release the platform layer stands in for.
MailAppSystem real_mail_app_system();

}  // namespace glintmere::platform
