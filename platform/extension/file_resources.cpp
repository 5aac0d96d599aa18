#include "platform/extension/file_resources.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>

namespace glintmere::platform::extension {
namespace {

// As the desktop's file managers tell it: by the file's name, and when the name leaves it unsure, by
// the first bytes of its content.
std::optional<UTType> content_type_of(const std::filesystem::path& file) {
  const std::string name = file.filename().string();
  gboolean uncertain = FALSE;
  gchar* guessed = g_content_type_guess(name.c_str(), nullptr, 0, &uncertain);
  if (uncertain) {
    std::array<guchar, 4096> head{};
    ssize_t got = -1;
    // Not blocking and not through a link: only a regular file's first bytes are looked at.
    if (const int fd = open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); fd >= 0) {
      got = pread(fd, head.data(), head.size(), 0);
      close(fd);
    }
    if (got >= 0) {
      g_free(guessed);
      guessed = g_content_type_guess(name.c_str(), head.data(), static_cast<gsize>(got), nullptr);
    }
  }
  std::optional<UTType> type = guessed != nullptr ? type_with_identifier(guessed) : std::nullopt;
  g_free(guessed);
  return type;
}

}  // namespace

std::expected<FileResources, Error> file_resource_values(const std::filesystem::path& file) {
  struct stat status {};
  if (lstat(file.c_str(), &status) != 0) {
    const int error = errno;
    return std::unexpected(posix_error(
        error, "The file “" + file.filename().string() + "” could not be read: " + errno_text(error) + "."));
  }
  FileResources resources;
  resources.is_regular_file = S_ISREG(status.st_mode);
  if (resources.is_regular_file) {
    resources.file_size = static_cast<std::uint64_t>(status.st_size);
    resources.content_type = content_type_of(file);
  }
  return resources;
}

}  // namespace glintmere::platform::extension
