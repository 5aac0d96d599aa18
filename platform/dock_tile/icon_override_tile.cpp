#include "platform/dock_tile/icon_override_tile.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <system_error>

#include "platform/home_folder.hpp"
#include "shell/files/read_file.hpp"
#include "shell/files/replace_file.hpp"

namespace glintmere::platform {
namespace {

namespace fs = std::filesystem;

class IconOverrideTile final : public DockTile {
 public:
  IconOverrideTile(fs::path data_home, std::string identifier)
      : file_(icon_override_file(data_home, identifier)), theme_(icon_theme_folder(data_home)) {}

  TileSize size() const override { return {kTileSide, kTileSide}; }
  void set_content_view(std::optional<ImageView> view) override { view_ = std::move(view); }

  void display() override {
    std::optional<std::vector<std::uint8_t>> png;
    if (view_ && view_->image) png = extension::png_representation(view_->image);
    std::error_code error;
    if (png) {
      if (auto existing = files::read_regular_file(file_); existing && *existing == *png) return;
      fs::create_directories(file_.parent_path(), error);
      const std::string_view bytes(reinterpret_cast<const char*>(png->data()), png->size());
      // Redrawn at every refresh, so a write lost to a power cut costs nothing: not flushed.
      if (auto written = files::replace_file(file_, bytes, 0666, files::Durability::Cached); !written) {
        std::fprintf(stderr, "[dock host] cannot write %s: %s\n", file_.c_str(), written.error().c_str());
        return;
      }
    } else {
      if (!fs::remove(file_, error)) return;  // there was no override
    }
    // The icon caches look at the theme folder's time stamp.
    ::utimensat(AT_FDCWD, theme_.c_str(), nullptr, 0);
  }

 private:
  fs::path file_;
  fs::path theme_;
  std::optional<ImageView> view_;
};

}  // namespace

fs::path icon_theme_folder(const fs::path& data_home) { return data_home / "icons" / "hicolor"; }

fs::path icon_override_file(const fs::path& data_home, const std::string& identifier) {
  return icon_theme_folder(data_home) / "512x512" / "apps" / (identifier + ".png");
}

std::optional<fs::path> user_data_home() {
  if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && data[0] == '/') return fs::path(data);
  auto home = home_folder();
  if (!home) return std::nullopt;
  return *home / ".local" / "share";
}

std::unique_ptr<DockTile> icon_override_tile(fs::path data_home, std::string identifier) {
  return std::make_unique<IconOverrideTile>(std::move(data_home), std::move(identifier));
}

}  // namespace glintmere::platform
