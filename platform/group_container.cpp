#include "platform/group_container.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "platform/home_folder.hpp"
#include "shell/files/open_folder.hpp"

namespace glintmere::platform {
namespace {

// Makes `folder` with `mode` unless it is there; a link or a plain file in its place is no folder.
bool ensure_folder(const std::filesystem::path& folder, mode_t mode) {
  if (mkdir(folder.c_str(), mode) == 0) return true;
  if (errno != EEXIST) return false;
  struct stat status {};
  return lstat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

std::optional<std::filesystem::path> app_group_container(std::string_view group_id) {
  if (!files::is_entry_name(group_id)) return std::nullopt;
  auto home = home_folder();
  if (!home) return std::nullopt;
  const std::filesystem::path library = *home / "Library";
  const std::filesystem::path containers = library / "Group Containers";
  const std::filesystem::path container = containers / std::string(group_id);
  if (!ensure_folder(library, 0700) || !ensure_folder(containers, 0700) || !ensure_folder(container, 0700))
    return std::nullopt;
  return container;
}

}  // namespace glintmere::platform
