// The dock host's tile: the icon-theme override it writes for a content image and takes away for
// none, the file it puts aside while the program runs and brings back at its exit, and what it does
// when someone else has written either file in between.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/dock_tile/icon_override_tile.hpp"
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

void write_bytes(const fs::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

class OverrideTile : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder_.path().empty());
    tile_ = icon_override_tile(folder_.path(), kIdentifier);
  }

  void show(const char* look) {
    auto image = extension::image_with_contents_of_file(kLooks / (std::string(look) + ".png"));
    ASSERT_TRUE(image.has_value()) << look;
    tile_->set_content_view(ImageView{0, 0, kTileSide, kTileSide, std::move(*image), kImageScaleProportionallyUpOrDown,
                                      kImageFrameNone});
    tile_->display();
  }
  void hide() {
    tile_->set_content_view(std::nullopt);
    tile_->display();
  }

  fs::path file() const { return icon_override_file(folder_.path(), kIdentifier); }
  // Every file in the override's folder but the override: what a person would find lying about.
  std::vector<std::string> others() const {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(file().parent_path(), error))
      if (entry.path() != file()) names.push_back(entry.path().filename().string());
    return names;
  }
  bool shows(const char* look) const {
    return fs::exists(file()) && bytes_of(file()) == bytes_of(kLooks / (std::string(look) + ".png"));
  }
  // Sets the theme folder's time stamp far back, so that a touch shows.
  void age_theme() const {
    const timespec old[2] = {{1000, 0}, {1000, 0}};
    ::utimensat(AT_FDCWD, icon_theme_folder(folder_.path()).c_str(), old, 0);
  }
  bool theme_touched() const {
    struct stat st {};
    return ::stat(icon_theme_folder(folder_.path()).c_str(), &st) == 0 && st.st_mtim.tv_sec != 1000;
  }

  testing::TempFolder folder_;
  std::unique_ptr<DockTile> tile_;
};

TEST_F(OverrideTile, TheImageHiddenWhileTheProgramRunsComesBackWholeAndNothingIsLeftAbout) {
  show("moss-clear");
  EXPECT_TRUE(shows("moss-clear"));
  EXPECT_TRUE(theme_touched());

  age_theme();
  hide();
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_TRUE(theme_touched());

  age_theme();
  show("moss-clear");
  EXPECT_TRUE(shows("moss-clear"));
  EXPECT_TRUE(theme_touched());
  EXPECT_TRUE(others().empty());

  // The same image again changes nothing, not even the time stamp.
  age_theme();
  show("moss-clear");
  EXPECT_TRUE(shows("moss-clear"));
  EXPECT_FALSE(theme_touched());

  // Another look after a hidden one.
  hide();
  show("paper-frosted");
  EXPECT_TRUE(shows("paper-frosted"));
  hide();
  show("paper-frosted");
  EXPECT_TRUE(shows("paper-frosted"));

  tile_.reset();
  EXPECT_TRUE(others().empty());
}

TEST_F(OverrideTile, FilesWrittenByOthersInBetweenAreNeverShownForTheImage) {
  struct Case {
    const char* what;
    bool hide_first;  // the program ran in between, so an earlier image was put aside
    void (*meddle)(const fs::path& folder, const fs::path& override_file);
  };
  const Case cases[] = {
      {"the file put aside was rewritten", true,
       [](const fs::path& folder, const fs::path&) {
         for (const auto& entry : fs::directory_iterator(folder)) write_bytes(entry.path(), "not the image");
       }},
      {"the file put aside was replaced by another", true,
       [](const fs::path& folder, const fs::path&) {
         for (const auto& entry : fs::directory_iterator(folder)) {
           fs::remove(entry.path());
           write_bytes(entry.path(), "not the image");
         }
       }},
      {"the file put aside was removed", true,
       [](const fs::path& folder, const fs::path&) {
         for (const auto& entry : fs::directory_iterator(folder)) fs::remove(entry.path());
       }},
      {"the override was rewritten while shown", false,
       [](const fs::path&, const fs::path& file) { write_bytes(file, "not the image"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tile_ = icon_override_tile(folder_.path(), kIdentifier);
    show("slate-frosted");
    if (c.hide_first) hide();
    c.meddle(file().parent_path(), file());
    show("slate-frosted");
    EXPECT_TRUE(shows("slate-frosted"));
    hide();
    EXPECT_FALSE(fs::exists(file()));
    tile_.reset();
    std::error_code error;
    fs::remove_all(file().parent_path(), error);
  }
}

TEST_F(OverrideTile, AFileLeftAsideByAHostThatEndedIsClearedAtTheNextStart) {
  show("midnight-solid");
  hide();
  ASSERT_EQ(others().size(), 1u);
  // A host killed without taking its tile back leaves its files; the next host, made while the
  // first one's files are still there, clears them.
  const std::vector<std::string> left = others();
  std::unique_ptr<DockTile> next = icon_override_tile(folder_.path(), kIdentifier);
  EXPECT_TRUE(others().empty()) << left.front();
  tile_ = std::move(next);
  show("midnight-solid");
  EXPECT_TRUE(shows("midnight-solid"));
}

}  // namespace
}  // namespace glintmere::platform
