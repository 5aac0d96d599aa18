// The user's autostart entry: where it lies, what it says, when it counts as on, and the system's
// texts when it cannot be written or read.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/autostart.hpp"
#include "temp_folder.hpp"

namespace glintmere::platform {
namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class Autostart : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("HOME", (root_.path() / "home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root_.path() / "config").c_str(), 1);
  }
  fs::path entry() const { return root_.path() / "config" / "autostart" / "com.glintmere.desktop.desktop"; }
  testing::TempFolder root_;
  AutostartEntry glintmere_{"com.glintmere.desktop", "Glintmere", "/opt/My Apps/Glintmere.app/Contents/MacOS/glintmere-desktop", {}};
};

TEST_F(Autostart, TheEntryFollowsXdgConfigHome) {
  EXPECT_EQ(autostart_entry_path("com.glintmere.desktop"), entry());
  // A relative XDG_CONFIG_HOME is not one; unset, it is ~/.config.
  for (const char* value : {"relative/config", ""}) {
    ::setenv("XDG_CONFIG_HOME", value, 1);
    EXPECT_EQ(autostart_entry_path("x"), root_.path() / "home" / ".config" / "autostart" / "x.desktop") << value;
  }
  ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(autostart_entry_path("x"), root_.path() / "home" / ".config" / "autostart" / "x.desktop");
}

TEST_F(Autostart, OnWritesAStartableEntryAndOffRemovesIt) {
  EXPECT_EQ(autostart_enabled(glintmere_.identifier), false);
  ASSERT_TRUE(enable_autostart(glintmere_));
  EXPECT_EQ(read_text(entry()),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Glintmere\n"
            "Exec=\"/opt/My Apps/Glintmere.app/Contents/MacOS/glintmere-desktop\"\n"
            "X-GNOME-Autostart-enabled=true\n");
  EXPECT_EQ(autostart_enabled(glintmere_.identifier), true);
  ASSERT_TRUE(enable_autostart(glintmere_)) << "on twice";
  ASSERT_TRUE(disable_autostart(glintmere_.identifier));
  EXPECT_FALSE(fs::exists(entry()));
  EXPECT_EQ(autostart_enabled(glintmere_.identifier), false);
  EXPECT_TRUE(disable_autostart(glintmere_.identifier)) << "off twice";
}

TEST_F(Autostart, AnEntryTheSessionWouldSkipIsOff) {
  struct Case {
    const char* text;
    bool on;
  } cases[] = {
      {"[Desktop Entry]\nType=Application\nExec=x\n", true},
      {"[Desktop Entry]\nExec=x\nHidden=true\n", false},
      {"[Desktop Entry]\nExec=x\nHidden=false\n", true},
      {"[Desktop Entry]\nExec=x\nX-GNOME-Autostart-enabled=false\n", false},
      {"[Desktop Entry]\nExec=x\nX-GNOME-Autostart-enabled=true\nHidden=true\n", false},
      {"[Desktop Entry]\nExec=x\nHidden=maybe\n", true},
      {"[Other Group]\nExec=x\n", false},
      {"not a key file at all\n", false},
      {"", false},
  };
  for (const auto& c : cases) {
    fs::create_directories(entry().parent_path());
    std::ofstream(entry(), std::ios::binary) << c.text;
    EXPECT_EQ(autostart_enabled(glintmere_.identifier), c.on) << c.text;
  }
  // Turning it on again makes a disabled entry startable.
  ASSERT_TRUE(enable_autostart(glintmere_));
  EXPECT_EQ(autostart_enabled(glintmere_.identifier), true);
}

TEST_F(Autostart, ArgumentsAndOddPathsAreQuotedForExec) {
  AutostartEntry odd{"x", "X", "/a/b$c/\"d\"/50%/e", {"--flag", "two words"}};
  ASSERT_TRUE(enable_autostart(odd));
  const std::string text = read_text(root_.path() / "config" / "autostart" / "x.desktop");
  // The Exec quoting escapes $ and " and doubles %; the key file then doubles each backslash.
  EXPECT_NE(text.find("Exec=\"/a/b\\\\$c/\\\\\"d\\\\\"/50%%/e\" \"--flag\" \"two words\"\n"), std::string::npos) << text;
}

TEST_F(Autostart, ErrorsAreTheSystemsTexts) {
  // A file where the autostart folder should be.
  fs::create_directories(root_.path() / "config");
  std::ofstream(root_.path() / "config" / "autostart") << "file";
  EXPECT_EQ(enable_autostart(glintmere_).error(),
            "cannot create " + (root_.path() / "config" / "autostart").string() + ": Not a directory");
  EXPECT_EQ(autostart_enabled(glintmere_.identifier), false);
  fs::remove(root_.path() / "config" / "autostart");
  // A folder in the entry's place: it cannot be read, nor replaced, nor removed as a file.
  fs::create_directories(entry() / "inside");
  EXPECT_EQ(autostart_enabled(glintmere_.identifier).error(), "cannot read " + entry().string() + ": Is a directory");
  EXPECT_EQ(enable_autostart(glintmere_).error(), "cannot replace " + entry().string() + ": Is a directory");
  EXPECT_EQ(disable_autostart(glintmere_.identifier).error(), "cannot remove " + entry().string() + ": Directory not empty");
}

}  // namespace
}  // namespace glintmere::platform
