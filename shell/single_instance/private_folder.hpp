#pragma once
// The folders the socket and the lock file live in, and the checks that make them safe to trust.
#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string>

namespace glintmere::shell::single_instance {

struct RuntimeFolderChoice {
  std::filesystem::path path;
  bool fallback = false;  // ours to create under the temporary folder, as no runtime folder was given
};

// The caller's folder if it gave one; else $XDG_RUNTIME_DIR when absolute (the XDG Base Directory
// Specification says a relative value is to be ignored); else "<temp_root>/glintmere-runtime-<uid>".
RuntimeFolderChoice choose_runtime_folder(const std::filesystem::path& requested, const char* xdg_runtime_dir,
                                          uid_t uid, const std::filesystem::path& temp_root = "/tmp");

// Refuses a path that is not a folder, is not owned by getuid(), or that group or others may write to.
// With follow_symlink false a symbolic link is refused too, which matters in a shared folder such as
// /tmp where someone else may have planted the link.
std::expected<void, std::string> check_private_folder(const std::filesystem::path& path, bool follow_symlink);

// Creates the folder with mode 0700 when missing (its parent must exist), then checks it as above
// without following a link.
std::expected<void, std::string> make_private_folder(const std::filesystem::path& path);

// Creates the fallback folder or checks the given one.
std::expected<void, std::string> prepare_runtime_folder(const RuntimeFolderChoice& choice);

}  // namespace glintmere::shell::single_instance
