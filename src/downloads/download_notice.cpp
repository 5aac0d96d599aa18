#include "src/downloads/download_notice.hpp"

#include "url/utf8.hpp"

namespace glintmere {
namespace {

// The last component of `path` as text, when it names something: not for a path that ends in a
// separator, in "." or in "..".
std::optional<std::string> last_name(const std::filesystem::path& path) {
  const std::filesystem::path name = path.filename();
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  return url::detail::replace_invalid_utf8(name.native());
}

}  // namespace

DownloadNotice download_notice(bool success, const std::optional<std::filesystem::path>& saved) {
  if (!success) return {"Download failed", "The file could not be saved."};
  const std::optional<std::string> name = saved ? last_name(*saved) : std::nullopt;
  if (!name) return {"Downloaded", "The file was saved."};
  const std::optional<std::string> folder = last_name(saved->parent_path());
  if (!folder) return {"Downloaded", *name};
  return {"Downloaded", *name + ", in " + *folder};
}

}  // namespace glintmere
