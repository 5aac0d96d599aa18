#include "shell/single_instance/private_folder.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "shell/single_instance/errno_text.hpp"

namespace glintmere::shell::single_instance {

RuntimeFolderChoice choose_runtime_folder(const std::filesystem::path& requested, const char* xdg_runtime_dir,
                                          uid_t uid, const std::filesystem::path& temp_root) {
  if (!requested.empty()) return {requested, false};
  if (xdg_runtime_dir != nullptr && xdg_runtime_dir[0] == '/') return {xdg_runtime_dir, false};
  return {temp_root / ("glintmere-runtime-" + std::to_string(uid)), true};
}

std::expected<void, std::string> check_private_folder(const std::filesystem::path& path,
                                                      bool follow_symlink) {
  struct stat st {};
  int rc = follow_symlink ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  if (rc != 0)
    return std::unexpected("cannot inspect the folder " + path.string() + ": " + errno_text(errno));
  if (S_ISLNK(st.st_mode)) return std::unexpected("refusing " + path.string() + ": it is a symbolic link");
  if (!S_ISDIR(st.st_mode)) return std::unexpected("refusing " + path.string() + ": it is not a folder");
  if (st.st_uid != ::getuid()) {
    return std::unexpected("refusing the folder " + path.string() + ": it belongs to uid " +
                           std::to_string(st.st_uid) + ", not to us (uid " + std::to_string(::getuid()) +
                           ")");
  }
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return std::unexpected("refusing the folder " + path.string() + ": group or others may write to it");
  }
  return {};
}

std::expected<void, std::string> make_private_folder(const std::filesystem::path& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    return std::unexpected("cannot create the folder " + path.string() + ": " + errno_text(errno));
  }
  return check_private_folder(path, false);
}

std::expected<void, std::string> prepare_runtime_folder(const RuntimeFolderChoice& choice) {
  if (choice.fallback) return make_private_folder(choice.path);
  return check_private_folder(choice.path, true);
}

}  // namespace glintmere::shell::single_instance
