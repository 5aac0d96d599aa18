#include "platform/extension/file_resources.hpp"

#include <gio/gio.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

namespace glintmere::platform::extension {
namespace {

std::optional<UTType> content_type_of(const std::filesystem::path& file) {
  GFile* handle = g_file_new_for_path(file.c_str());
  GFileInfo* info = g_file_query_info(handle, G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE,
                                      G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, nullptr, nullptr);
  g_object_unref(handle);
  if (info == nullptr) return std::nullopt;
  std::optional<UTType> type;
  if (const char* content_type = g_file_info_get_content_type(info)) type = type_with_identifier(content_type);
  g_object_unref(info);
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
