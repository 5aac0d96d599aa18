// The user's autostart entry: where it lies, what it says, when it counts as on, and the system's
// texts when it cannot be written or read.
#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>

#include "platform/autostart.hpp"
#include "temp_folder.hpp"
#include "too_large_file.hpp"

namespace glintmere::platform {
namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Where a started program writes the path it was started by, as the file "<out>" when complete.
constexpr char kStartedAsVariable[] = "GLINTMERE_TEST_STARTED_AS";

// An executable at `path` that writes the path it was started by ("$0") where kStartedAsVariable says.
void make_program(const fs::path& path) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary)
      << "#!/bin/sh\nprintf '%s' \"$0\" > \"$" << kStartedAsVariable << ".part\" && mv \"$" << kStartedAsVariable
      << ".part\" \"$" << kStartedAsVariable << "\"\n";
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

class Autostart : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("HOME", (root_.path() / "home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root_.path() / "config").c_str(), 1);
    make_program(glintmere_.executable);
  }
  fs::path entry() const { return root_.path() / "config" / "autostart" / "com.glintmere.desktop.desktop"; }
  testing::TempFolder root_;
  AutostartEntry glintmere_{"com.glintmere.desktop", "Glintmere",
                            root_.path() / "My Apps" / "Glintmere.app" / "Contents" / "MacOS" / "glintmere-desktop", {}};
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
            "Exec=\"" + glintmere_.executable.string() + "\"\n"
            "X-GNOME-Autostart-enabled=true\n");
  EXPECT_EQ(autostart_enabled(glintmere_.identifier), true);
  ASSERT_TRUE(enable_autostart(glintmere_)) << "on twice";
  ASSERT_TRUE(disable_autostart(glintmere_.identifier));
  EXPECT_FALSE(fs::exists(entry()));
  EXPECT_EQ(autostart_enabled(glintmere_.identifier), false);
  EXPECT_TRUE(disable_autostart(glintmere_.identifier)) << "off twice";
}

TEST_F(Autostart, AnEntryTheSessionWouldSkipIsOff) {
  // An application whose program is there, as the session asks of any entry it starts.
  const std::string app = "[Desktop Entry]\nType=Application\nExec=\"" + glintmere_.executable.string() + "\"\n";
  const fs::path percent = root_.path() / "50%" / "glintmere-desktop";
  make_program(percent);
  struct Case {
    std::string text;
    bool on;
  } cases[] = {
      {app, true},
      {app + "Hidden=true\n", false},
      {app + "Hidden=false\n", true},
      {app + "X-GNOME-Autostart-enabled=false\n", false},
      {app + "X-GNOME-Autostart-enabled=true\nHidden=true\n", false},
      {app + "Hidden=maybe\n", true},
      {"[Other Group]\nType=Application\nExec=true\n", false},
      {"not a key file at all\n", false},
      {"", false},
      // Entries the session refuses, however they are spelled.
      {"[Desktop Entry]\nExec=\"" + glintmere_.executable.string() + "\"\n", false},
      {"[Desktop Entry]\nType=Link\nURL=file:///\nExec=\"" + glintmere_.executable.string() + "\"\n", false},
      {"[Desktop Entry]\nType=Application\nExec=\"" + (root_.path() / "missing").string() + "\"\n", false},
      {"[Desktop Entry]\nType=Application\nExec=\"" + root_.path().string() + "/50%%/glintmere-desktop\"\n", false},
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
  AutostartEntry odd{"x", "X", root_.path() / "b$c" / "\"d\"" / "e\\f`g" / "prog", {"--flag", "two words"}};
  make_program(odd.executable);
  ASSERT_TRUE(enable_autostart(odd));
  const std::string text = read_text(root_.path() / "config" / "autostart" / "x.desktop");
  // The Exec quoting escapes $, ", \ and `; the key file then doubles each backslash.
  EXPECT_NE(text.find("Exec=\"" + root_.path().string() +
                      "/b\\\\$c/\\\\\"d\\\\\"/e\\\\\\\\f\\\\`g/prog\" \"--flag\" \"two words\"\n"),
            std::string::npos)
      << text;
}

// The session reads the entry with GIO: what it starts for an entry written for a program at an odd
// path is that path, byte for byte; a path no entry can bring to it is refused before anything is
// written, and launch at login is then off.
TEST_F(Autostart, TheSessionStartsTheExactPathOrTheEntryIsRefused) {
  const fs::path started_as = root_.path() / "started-as";
  ::setenv(kStartedAsVariable, started_as.c_str(), 1);
  // GIO announces a launch on the session bus when it finds one; none is needed here.
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const std::optional<std::string> saved_bus = bus ? std::optional<std::string>(bus) : std::nullopt;
  ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (root_.path() / "no-bus").string()).c_str(), 1);

  struct Case {
    std::string folder;
    bool startable;
  } cases[] = {
      {"My Apps", true},
      {"line\nfeed", true},
      {"\"quoted\"", true},
      {"back\\slash\\n", true},
      {"$HOME and $(true) and `true`", true},
      {"tab\tand\rreturn", true},
      {"semi;colon'apostrophe #hash ~tilde <>|&*?()", true},
      {" leading space", true},
      {"100%", false},
      {"%u%%", false},
      {"not \xff UTF-8", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    // What an earlier run left: a refused request keeps it as it was.
    ASSERT_TRUE(enable_autostart(glintmere_));
    const std::string before = read_text(entry());
    AutostartEntry odd{glintmere_.identifier, "Glintmere", root_.path() / c.folder / "Glintmere.app" / "glintmere-desktop", {}};
    make_program(odd.executable);
    auto enabled = enable_autostart(odd);
    if (!c.startable) {
      ASSERT_FALSE(enabled);
      EXPECT_EQ(enabled.error(), "The session cannot start " + odd.executable.string() + " at login");
      EXPECT_EQ(read_text(entry()), before);
      continue;
    }
    ASSERT_TRUE(enabled) << enabled.error();
    EXPECT_EQ(autostart_enabled(glintmere_.identifier), true);
    GDesktopAppInfo* app = g_desktop_app_info_new_from_filename(entry().c_str());
    ASSERT_NE(app, nullptr) << read_text(entry());
    fs::remove(started_as);
    GError* error = nullptr;
    const gboolean launched = g_app_info_launch(G_APP_INFO(app), nullptr, nullptr, &error);
    g_object_unref(app);
    ASSERT_TRUE(launched) << (error ? error->message : "");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(started_as) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(read_text(started_as), odd.executable.string());
  }
  // An entry for the refused path written by hand is off as well.
  const fs::path percent = root_.path() / "100%" / "Glintmere.app" / "glintmere-desktop";
  std::ofstream(entry(), std::ios::binary) << "[Desktop Entry]\nType=Application\nExec=\"" +
                                                  root_.path().string() + "/100%%/Glintmere.app/glintmere-desktop\"\n";
  EXPECT_TRUE(fs::exists(percent));
  EXPECT_EQ(autostart_enabled(glintmere_.identifier), false);

  ::unsetenv(kStartedAsVariable);
  if (saved_bus)
    ::setenv("DBUS_SESSION_BUS_ADDRESS", saved_bus->c_str(), 1);
  else
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

// A file far too large to be an entry, or one that never ends, is not read into memory: the state
// cannot be told, which the caller counts as off.
TEST_F(Autostart, AnEntryTooLargeIsAnErrorNotAnAllocation) {
  for (testing::TooLarge kind : testing::kEveryTooLarge) {
    SCOPED_TRACE(testing::describe(kind));
    ASSERT_TRUE(testing::make_too_large(kind, entry(), "[Desktop Entry]\nType=Application\nExec=true\n", 64 * 1024));
    EXPECT_EQ(autostart_enabled(glintmere_.identifier).error(), "cannot read " + entry().string() + ": File too large");
    fs::remove(entry());
  }
  // The program's own entry is replaced whole when asked for.
  ASSERT_TRUE(testing::make_too_large(testing::TooLarge::SparseTerabyte, entry(), "", 64 * 1024));
  ASSERT_TRUE(enable_autostart(glintmere_));
  EXPECT_EQ(autostart_enabled(glintmere_.identifier), true);
}

// People keep their settings elsewhere through links: turning it on writes the file the link leads
// to and keeps the link.
TEST_F(Autostart, AnEntryThatIsALinkStaysALink) {
  const fs::path kept = root_.path() / "dotfiles" / "glintmere.desktop";
  fs::create_directories(kept.parent_path());
  fs::create_directories(entry().parent_path());
  fs::create_symlink(kept, entry());
  ASSERT_TRUE(enable_autostart(glintmere_));
  EXPECT_TRUE(fs::is_symlink(entry()));
  EXPECT_NE(read_text(kept).find("Exec=\"" + glintmere_.executable.string() + "\"\n"), std::string::npos);
  EXPECT_EQ(autostart_enabled(glintmere_.identifier), true);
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
