#include "platform/dock_tile/icon_override_tile.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/home_folder.hpp"
#include "shell/files/file_identity.hpp"
#include "shell/files/read_file.hpp"
#include "shell/files/replace_file.hpp"

namespace glintmere::platform {
namespace {

namespace fs = std::filesystem;

using files::FileIdentity;

// Which file a name holds: the tile's own files are never reached through a link.
std::optional<FileIdentity> identity_of(const fs::path& path) {
  return files::regular_file_identity(path, files::Links::not_followed);
}

// The override's bytes as the tile left them under some name.
struct KnownFile {
  std::vector<std::uint8_t> png;
  FileIdentity identity;
};

class IconOverrideTile final : public DockTile {
 public:
  IconOverrideTile(fs::path data_home, std::string identifier)
      : file_(icon_override_file(data_home, identifier)),
        kept_(file_.parent_path() / ("." + identifier + ".png.kept")),
        theme_(icon_theme_folder(data_home)) {
    ::unlink(kept_.c_str());  // left by a host that ended without taking its tile back
  }
  ~IconOverrideTile() override { ::unlink(kept_.c_str()); }

  TileSize size() const override { return {kTileSide, kTileSide}; }
  void set_content_view(std::optional<ImageView> view) override { view_ = std::move(view); }

  void display() override {
    std::optional<std::vector<std::uint8_t>> png;
    if (view_ && view_->image) png = extension::png_representation(view_->image);
    if (png ? show(std::move(*png)) : hide()) {
      // The icon caches look at the theme folder's time stamp.
      ::utimensat(AT_FDCWD, theme_.c_str(), nullptr, 0);
    }
  }

 private:
  // True when the override changed.
  bool show(std::vector<std::uint8_t> png) {
    if (shown_ && shown_->png == png && identity_of(file_) == shown_->identity) return false;
    // A program that quits shows again the image it hid when it started: the file put aside then
    // comes back by one rename, instead of being written anew while a person waits to see the tile.
    if (kept_file_ && kept_file_->png == png && identity_of(kept_) == kept_file_->identity &&
        ::rename(kept_.c_str(), file_.c_str()) == 0) {
      shown_ = std::exchange(kept_file_, std::nullopt);
      shown_->identity = identity_of(file_).value_or(FileIdentity{});  // a rename changes the change time
      return true;
    }
    if (auto existing = files::read_regular_file(file_, png.size()); existing && *existing == png) {
      remember_shown(std::move(png));
      return false;
    }
    std::error_code error;
    fs::create_directories(file_.parent_path(), error);
    const std::string_view bytes(reinterpret_cast<const char*>(png.data()), png.size());
    // Redrawn at every refresh, so a write lost to a power cut costs nothing: not flushed.
    if (auto written = files::replace_file(file_, bytes, 0666, files::Durability::Cached); !written) {
      std::fprintf(stderr, "[dock host] cannot write %s: %s\n", file_.c_str(), written.error().c_str());
      return false;
    }
    remember_shown(std::move(png));
    return true;
  }

  // True when there was an override to take away.
  bool hide() {
    std::optional<KnownFile> shown = std::exchange(shown_, std::nullopt);
    if (shown && identity_of(file_) == shown->identity && ::rename(file_.c_str(), kept_.c_str()) == 0) {
      shown->identity = identity_of(kept_).value_or(FileIdentity{});
      kept_file_ = std::move(shown);
      return true;
    }
    std::error_code error;
    return fs::remove(file_, error);
  }

  void remember_shown(std::vector<std::uint8_t> png) {
    if (auto identity = identity_of(file_)) shown_ = KnownFile{std::move(png), *identity};
    else shown_.reset();
  }

  fs::path file_;
  fs::path kept_;  // hidden from icon lookups: a dot name without an image extension
  fs::path theme_;
  std::optional<ImageView> view_;
  std::optional<KnownFile> shown_;      // what the override holds, while it is ours
  std::optional<KnownFile> kept_file_;  // the last override, put aside while the program runs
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
