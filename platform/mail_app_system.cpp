#include "platform/mail_app_system.hpp"

#include <utility>

#include "platform/bundle.hpp"

namespace glintmere::platform {

MailAppSystem real_mail_app_system() {
  return MailAppSystem{
      .bundle_identifier = []() -> std::optional<std::string> {
        const auto& bundle = main_bundle();
        if (!bundle) return std::nullopt;
        return bundle->identifier;
      },
      .bundle_path = []() -> std::optional<std::filesystem::path> {
        const auto& bundle = main_bundle();
        if (!bundle) return std::nullopt;
        return bundle->path;
      },
      .application_for_url = [](std::string_view url) { return application_for_url(url); },
      .set_default_for_scheme =
          [](const std::filesystem::path& bundle, std::string_view scheme, SetDefaultCompletion completion) {
            set_default_application_for_scheme_async(bundle, std::string(scheme), std::move(completion));
          },
      .os_at_least = [](OsVersion wanted) { return is_operating_system_at_least(wanted); },
  };
}

}  // namespace glintmere::platform
