#include "platform/workspace_icon.hpp"

#include <gio/gio.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <system_error>

#include "shell/files/replace_file.hpp"

namespace glintmere::platform {
namespace {

constexpr char kCustomIconAttribute[] = "metadata::custom-icon";

// Points the desktop's metadata for `file` at `icon`, or unsets it without one. Only the store of
// the running desktop session keeps this; without one GIO refuses, which leaves the file's own
// "Icon\r" in charge.
void set_metadata_icon(const std::filesystem::path& file, const std::filesystem::path* icon) {
  GFile* target = g_file_new_for_path(file.c_str());
  GError* error = nullptr;
  if (icon != nullptr) {
    gchar* uri = g_filename_to_uri(icon->c_str(), nullptr, nullptr);
    if (uri != nullptr)
      g_file_set_attribute_string(target, kCustomIconAttribute, uri, G_FILE_QUERY_INFO_NONE, nullptr, &error);
    g_free(uri);
  } else {
    g_file_set_attribute(target, kCustomIconAttribute, G_FILE_ATTRIBUTE_TYPE_INVALID, nullptr,
                         G_FILE_QUERY_INFO_NONE, nullptr, &error);
  }
  if (error != nullptr) g_error_free(error);
  g_object_unref(target);
}

}  // namespace

bool set_icon_for_file(const extension::Image& image, const std::filesystem::path& file) {
  std::error_code error;
  if (!std::filesystem::is_directory(file, error)) return false;
  const std::filesystem::path icon_file = file / kCustomIconFile;
  if (!image) {
    if (::unlink(icon_file.c_str()) != 0 && errno != ENOENT) return false;
    set_metadata_icon(file, nullptr);
    return true;
  }
  const auto png = extension::png_representation(image);
  if (!png) return false;
  const std::string_view bytes(reinterpret_cast<const char*>(png->data()), png->size());
  // A lost icon is set again by the next run ("bundle-icon" is written only after this), so the
  // write is left to the system's write-back.
  if (!files::replace_file(icon_file, bytes, 0644, files::Durability::Cached)) return false;
  set_metadata_icon(file, &icon_file);
  return true;
}

}  // namespace glintmere::platform
