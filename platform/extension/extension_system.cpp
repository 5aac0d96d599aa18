#include "platform/extension/extension_system.hpp"

#include <glib.h>

#include <utility>

#include "platform/extension/main_queue.hpp"
#include "platform/extension/system_queue.hpp"
#include "platform/group_container.hpp"
#include "platform/uuid.hpp"
#include "platform/workspace_open.hpp"

namespace glintmere::platform::extension {

ExtensionSystem real_extension_system() {
  return ExtensionSystem{
      .own_bundle = [] { return main_bundle(); },
      .entitlement = [](std::string_view key) -> std::optional<PlistValue> {
        const auto& bundle = main_bundle();
        if (!bundle) return std::nullopt;
        return entitlement_value(bundle->path, key);
      },
      .group_container = [](std::string_view group) { return app_group_container(group); },
      .new_uuid = [] { return new_uuid_string(); },
      .open_urls =
          [](std::vector<std::string> urls, std::filesystem::path application, OpenCompletion completion) {
            // The hand-over may wait on the running program: on the system queue, as its answer.
            dispatch_system([urls = std::move(urls), application = std::move(application),
                             completion = std::move(completion)] {
              auto opened = open_urls_with_application(urls, application);
              completion(opened ? std::nullopt : std::optional<Error>(opened.error()));
            });
          },
      .run_on_main_queue = [](std::function<void()> work) { dispatch_main(std::move(work)); },
      .temporary_directory = [] { return std::filesystem::path(g_get_tmp_dir()); },
      .file_resource_values = [](const std::filesystem::path& file) { return extension::file_resource_values(file); },
  };
}

}  // namespace glintmere::platform::extension
