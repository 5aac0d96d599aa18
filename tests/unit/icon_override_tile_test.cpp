// The dock host's tile and the icon-theme override it writes: the image at every size of the theme's
// application folders and none left when it goes, what the tile shows while the application runs,
// and the files of others at the override's names, which are never written over or removed.
#include "platform/dock_tile/icon_override_tile.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/dock_tile/icon_theme_override.hpp"
#include "platform/extension/image.hpp"
#include "tests/unit/temp_folder.hpp"

namespace glintmere::platform {
namespace {

namespace fs = std::filesystem;

const fs::path kLooks = GLINTMERE_TEST_LOOKS_DIR;
constexpr char kIdentifier[] = "com.glintmere.desktop";

std::vector<std::uint8_t> bytes_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> look(const char* name) { return bytes_of(kLooks / (std::string(name) + ".png")); }

void write_bytes(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// The pixel size of the PNG at `path`; none for anything else.
std::optional<std::pair<int, int>> png_size(const fs::path& path) {
  const std::vector<std::uint8_t> bytes = bytes_of(path);
  auto image = extension::image_with_data(bytes);
  if (!image) return std::nullopt;
  return extension::image_size(*image);
}

class IconOverride : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(folder_.path().empty()); }

  const fs::path& home() const { return folder_.path(); }
  fs::path file(int side) const { return icon_override_file(home(), kIdentifier, side); }
  fs::path theme() const { return icon_theme_folder(home()); }

  // The override shows `name`: the look itself at its own size, and an image of each other size.
  void expect_shows(const char* name) const {
    for (const int side : kOverrideSides) {
      SCOPED_TRACE(side);
      ASSERT_EQ(png_size(file(side)), std::pair(side, side));
    }
    EXPECT_EQ(bytes_of(file(512)), look(name));
  }
  void expect_shows_nothing() const {
    for (const int side : kOverrideSides) EXPECT_FALSE(fs::exists(fs::symlink_status(file(side)))) << side;
    EXPECT_FALSE(fs::exists(icon_override_record(home(), kIdentifier)));
  }
  // Every regular file under the theme folder, which a person would find lying about.
  std::vector<fs::path> files_left() const {
    std::vector<fs::path> found;
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(theme(), error))
      if (!entry.is_directory()) found.push_back(entry.path());
    return found;
  }
  // Sets the theme folder's time stamp far back, so that a change of it shows.
  void age_theme() const {
    const timespec old[2] = {{1000, 0}, {1000, 0}};
    ::utimensat(AT_FDCWD, theme().c_str(), old, 0);
  }
  bool theme_marked() const {
    struct stat st {};
    return ::stat(theme().c_str(), &st) == 0 && st.st_mtim.tv_sec != 1000;
  }

  testing::TempFolder folder_;
};

TEST_F(IconOverride, ShowsTheImageAtEverySizeAndTakesAllOfItAway) {
  EXPECT_TRUE(show_icon_override(home(), kIdentifier, look("moss-clear")));
  expect_shows("moss-clear");
  EXPECT_TRUE(theme_marked());

  // The same image again changes nothing, not even the time stamp.
  age_theme();
  EXPECT_FALSE(show_icon_override(home(), kIdentifier, look("moss-clear")));
  EXPECT_FALSE(theme_marked());

  EXPECT_TRUE(show_icon_override(home(), kIdentifier, look("paper-frosted")));
  expect_shows("paper-frosted");
  EXPECT_TRUE(theme_marked());

  age_theme();
  EXPECT_TRUE(clear_icon_override(home(), kIdentifier));
  expect_shows_nothing();
  EXPECT_TRUE(theme_marked());
  EXPECT_EQ(files_left(), std::vector<fs::path>{});
  EXPECT_FALSE(clear_icon_override(home(), kIdentifier));
}

TEST_F(IconOverride, TheThemeStampMovesEvenWithinTheSecondOfTheLastLook) {
  show_icon_override(home(), kIdentifier, look("slate-solid"));
  struct stat before {};
  ASSERT_EQ(::stat(theme().c_str(), &before), 0);
  // A stamp ahead of the clock, as a quick run of changes leaves it: the next change still moves it.
  const timespec ahead[2] = {{0, UTIME_OMIT}, {before.st_mtim.tv_sec + 30, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, theme().c_str(), ahead, 0), 0);
  show_icon_override(home(), kIdentifier, look("slate-clear"));
  struct stat after {};
  ASSERT_EQ(::stat(theme().c_str(), &after), 0);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec + 31);
}

TEST_F(IconOverride, FilesOfOthersAtItsNamesAreNeverWrittenOverNorRemoved) {
  struct Case {
    const char* what;
    int side;
    bool before_show;  // there before the first image, or put there while one was shown
    void (*put)(const fs::path& file);
  };
  const Case cases[] = {
      {"an installed icon", 32, true, [](const fs::path& f) { write_bytes(f, "installed icon"); }},
      {"a person's copy over the override's file", 48, false,
       [](const fs::path& f) {
         fs::remove(f);
         write_bytes(f, "a person's icon");
       }},
      {"the override's file written into in place", 64, false,
       [](const fs::path& f) { std::ofstream(f, std::ios::binary | std::ios::in | std::ios::out) << "x"; }},
      {"a link to someone's file", 96, true,
       [](const fs::path& f) {
         write_bytes(f.parent_path() / "elsewhere.png", "linked icon");
         fs::create_symlink("elsewhere.png", f);
       }},
      {"a folder", 128, true, [](const fs::path& f) { fs::create_directories(f / "inside"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ignored;
    fs::remove_all(theme(), ignored);
    const fs::path theirs = file(c.side);
    if (c.before_show) c.put(theirs);
    show_icon_override(home(), kIdentifier, look("midnight-frosted"));
    if (!c.before_show) c.put(theirs);
    const auto status = fs::symlink_status(theirs);
    const std::vector<std::uint8_t> kept = fs::is_regular_file(status) ? bytes_of(theirs) : std::vector<std::uint8_t>{};

    show_icon_override(home(), kIdentifier, look("moss-solid"));
    EXPECT_EQ(fs::symlink_status(theirs).type(), status.type());
    if (fs::is_regular_file(status)) {
      EXPECT_EQ(bytes_of(theirs), kept);
    }
    for (const int side : kOverrideSides) {
      if (side == c.side) continue;
      EXPECT_EQ(png_size(file(side)), std::pair(side, side)) << side;
    }

    clear_icon_override(home(), kIdentifier);
    EXPECT_EQ(fs::symlink_status(theirs).type(), status.type());
    if (fs::is_regular_file(status)) {
      EXPECT_EQ(bytes_of(theirs), kept);
    }
    for (const int side : kOverrideSides) {
      if (side == c.side) continue;
      EXPECT_FALSE(fs::exists(fs::symlink_status(file(side)))) << side;
    }
  }
}

TEST_F(IconOverride, ItsOwnFilesAreKnownByTheRecordAloneAndALostRecordMakesThemSomeoneElses) {
  // Nothing but the files and the record is kept between calls: a host that starts again finds its
  // files by the record.
  show_icon_override(home(), kIdentifier, look("glintmere-clear"));
  EXPECT_TRUE(show_icon_override(home(), kIdentifier, look("glintmere-frosted")));
  expect_shows("glintmere-frosted");

  write_bytes(icon_override_record(home(), kIdentifier), "not a record\n");
  EXPECT_FALSE(show_icon_override(home(), kIdentifier, look("slate-frosted")));
  EXPECT_FALSE(clear_icon_override(home(), kIdentifier));
  for (const int side : kOverrideSides) EXPECT_EQ(png_size(file(side)), std::pair(side, side)) << side;
  EXPECT_EQ(bytes_of(file(512)), look("glintmere-frosted"));
}

TEST_F(IconOverride, AnImageThatCannotBeDecodedChangesNothing) {
  show_icon_override(home(), kIdentifier, look("paper-solid"));
  const std::string broken = "\x89PNG\r\n\x1a\n broken";
  EXPECT_FALSE(show_icon_override(home(), kIdentifier,
                                  std::span(reinterpret_cast<const std::uint8_t*>(broken.data()), broken.size())));
  expect_shows("paper-solid");
}

// The tile: what the Dock would show, by whether the application runs and what it has set.
class OverrideTile : public IconOverride {
 protected:
  void make_tile(bool running) { tile_ = icon_override_tile(IconPlaces{home(), {}}, kIdentifier, running); }
  void draw(const char* name) {
    if (name == nullptr) {
      tile_->set_content_view(std::nullopt);
    } else {
      auto image = extension::image_with_contents_of_file(kLooks / (std::string(name) + ".png"));
      ASSERT_TRUE(image.has_value()) << name;
      tile_->set_content_view(
          ImageView{0, 0, kTileSide, kTileSide, std::move(*image), kImageScaleProportionallyUpOrDown, kImageFrameNone});
    }
    tile_->display();
  }
  // What the override shows by its largest file: a look's name, "" for nothing, "?" for another image.
  std::string shown() const {
    if (!fs::exists(file(512))) return "";
    for (const char* name : {"moss-clear", "paper-frosted", "slate-solid", "midnight-clear"})
      if (bytes_of(file(512)) == look(name)) return name;
    return "?";
  }

  std::unique_ptr<IconOverrideTile> tile_;
};

TEST_F(OverrideTile, ShowsTheDrawnLookOrTheRunningApplicationsOwnImage) {
  make_tile(false);
  draw("moss-clear");
  EXPECT_EQ(shown(), "moss-clear");
  draw(nullptr);  // the default look of a closed application: the installed icon
  EXPECT_EQ(shown(), "");
  draw("moss-clear");

  // The application starts: the plug-in leaves the tile to it. Until it sets its image the look
  // the tile showed stays.
  tile_->application_launched();
  draw(nullptr);
  EXPECT_EQ(shown(), "moss-clear");
  tile_->set_application_icon_image(look("paper-frosted"));
  EXPECT_EQ(shown(), "paper-frosted");
  tile_->set_application_icon_image(std::nullopt);
  EXPECT_EQ(shown(), "");
  tile_->set_application_icon_image(look("slate-solid"));
  EXPECT_EQ(shown(), "slate-solid");
  // A plug-in that draws while the application runs is shown.
  draw("midnight-clear");
  EXPECT_EQ(shown(), "midnight-clear");
  draw(nullptr);
  EXPECT_EQ(shown(), "slate-solid");

  // It ends: its image goes with it, and the plug-in's redraw decides.
  tile_->application_terminated();
  tile_->set_content_view(std::nullopt);
  tile_->display();
  EXPECT_EQ(shown(), "");
  draw("paper-frosted");
  EXPECT_EQ(shown(), "paper-frosted");
  tile_.reset();
  EXPECT_EQ(shown(), "paper-frosted");
}

TEST_F(OverrideTile, AnImageThatComesBeforeTheStartIsKeptForItAndOneAfterTheEndIsNotShown) {
  make_tile(false);
  draw("moss-clear");
  tile_->set_application_icon_image(look("slate-solid"));
  EXPECT_EQ(shown(), "moss-clear");
  tile_->application_launched();
  draw(nullptr);
  EXPECT_EQ(shown(), "slate-solid");

  tile_->application_terminated();
  draw("moss-clear");
  tile_->application_launched();
  draw(nullptr);
  EXPECT_EQ(shown(), "moss-clear");  // the last run's image is not this run's
}

TEST_F(OverrideTile, AHostStartedWhileTheApplicationRunsKeepsWhatIsShownUntilTheImageComes) {
  make_tile(false);
  draw("midnight-clear");
  tile_.reset();
  make_tile(true);
  draw(nullptr);
  EXPECT_EQ(shown(), "midnight-clear");
  tile_->set_application_icon_image(look("moss-clear"));
  EXPECT_EQ(shown(), "moss-clear");
}

}  // namespace
}  // namespace glintmere::platform
