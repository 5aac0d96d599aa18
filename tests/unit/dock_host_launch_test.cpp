// Keeping the session's dock host running: the installed bundle's autostart entry copied into the
// user's autostart folder (never over someone else's file, never over one a person turned off), and
// the bundle's host started when nobody owns its bus name. A private session bus of the test's own
// stands in for the session's.
#include "platform/dock_host_launch.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "tests/unit/temp_folder.hpp"

namespace glintmere::platform {
namespace {

namespace fs = std::filesystem;

// The bus name the host owns while running, and also the stem of the user's autostart file name in
// user_entry.
constexpr char kIdentifier[] = "com.glintmere.desktop";
constexpr char kHostName[] = "com.glintmere.desktop.dockhost";

// Reads the whole file as bytes; a missing file yields an empty string because the stream fails at
// once.
std::string text_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Creates the parent folders first and truncates, so a rewrite fully replaces the earlier content.
void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Every case built from this text is treated as the program's own entry; extra appends lines such
// as Hidden=true that turn it off.
std::string entry_text(const std::string& host, const std::string& extra = "") {
  return "[Desktop Entry]\nType=Application\nName=Glintmere Dock Tile\nExec=" + host + "\nTryExec=" + host +
         "\nNoDisplay=true\nX-Glintmere-Dock-Host=true\n" + extra;
}

// Polls every 20 ms for up to 30 seconds, since the host runs as a separate process and leaves its
// mark some time after launch returns.
bool wait_for(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// One session bus for the whole suite: GLib keeps the process's session connection once made.
class KeepingTheDockHost : public ::testing::Test {
 protected:
  // Starts a forking private dbus-daemon and reads its pid from the first line it prints. It then
  // points DBUS_SESSION_BUS_ADDRESS at the daemon's socket before any test opens a session
  // connection.
  static void SetUpTestSuite() {
    bus_folder_ = new testing::TempFolder;
    const std::string address = "unix:path=" + (bus_folder_->path() / "bus").string();
    const std::string command = "dbus-daemon --session --fork --print-pid --address=" + address;
    FILE* daemon = ::popen(command.c_str(), "r");
    ASSERT_NE(daemon, nullptr);
    char pid[32] = {};
    ASSERT_NE(std::fgets(pid, sizeof pid, daemon), nullptr);
    ::pclose(daemon);
    daemon_pid_ = std::stoi(pid);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  }
  static void TearDownTestSuite() {
    // Only a pid that was actually read is signalled, since kill with 0 would signal the whole
    // process group.
    if (daemon_pid_ > 0) ::kill(daemon_pid_, SIGTERM);
    delete bus_folder_;
  }

  // Each test gets its own XDG_CONFIG_HOME, so the user autostart folder lies inside its temporary
  // folder and starts empty.
  void SetUp() override {
    ASSERT_FALSE(folder_.path().empty());
    ::setenv("XDG_CONFIG_HOME", (folder_.path() / "config").c_str(), 1);
    bundle_ = Bundle{folder_.path() / "Glintmere.app", kIdentifier, std::nullopt, {}};
    host_ = bundle_.path / "Contents" / "Helpers" / "glintmere-dock-host";
    // A host that says it was started.
    write_text(host_, "#!/bin/sh\n: > \"$0.started\"\n");
    // Owner read, write and execute permissions let the script run as the host; when run, it
    // creates a file next to itself whose name ends in ".started".
    fs::permissions(host_, fs::perms::owner_all);
  }

  // Writes the bundle's autostart entry where installed_dock_host_entry says; without it, launch
  // reports NotInstalled.
  void install_entry() { write_text(installed_dock_host_entry(bundle_), entry_text(host_.string())); }
  fs::path user_entry() const {
    return folder_.path() / "config" / "autostart" / (std::string(kHostName) + ".desktop");
  }
  fs::path started_mark() const { return host_.string() + ".started"; }

  static testing::TempFolder* bus_folder_;
  static int daemon_pid_;
  testing::TempFolder folder_;
  Bundle bundle_;
  fs::path host_;
};

testing::TempFolder* KeepingTheDockHost::bus_folder_ = nullptr;
int KeepingTheDockHost::daemon_pid_ = 0;

TEST_F(KeepingTheDockHost, ABundleWithoutTheInstalledEntryIsLeftAlone) {
  EXPECT_EQ(launch_dock_host(bundle_), DockHostLaunch::NotInstalled);
  EXPECT_FALSE(fs::exists(user_entry()));
  EXPECT_FALSE(fs::exists(started_mark()));
}

TEST_F(KeepingTheDockHost, OneRunPutsTheEntryWhereSessionsReadItAndStartsTheHost) {
  install_entry();
  EXPECT_EQ(launch_dock_host(bundle_), DockHostLaunch::Started);
  EXPECT_EQ(text_of(user_entry()), entry_text(host_.string()));
  EXPECT_TRUE(wait_for([&] { return fs::exists(started_mark()); }));
}

TEST_F(KeepingTheDockHost, AHostThatOwnsTheNameIsNotStartedAgain) {
  install_entry();
  GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  ASSERT_NE(connection, nullptr);
  // Owning the name on the test's connection makes the bus report an owner, which the launch must
  // treat as a running host.
  const guint owner = g_bus_own_name_on_connection(connection, kHostName, G_BUS_NAME_OWNER_FLAGS_NONE, nullptr, nullptr,
                                                   nullptr, nullptr);
  GMainContext* context = g_main_context_default();
  ASSERT_TRUE(wait_for([&] {
    // Iterating the default context lets GLib process the ownership request; NameHasOwner is then
    // asked until the bus confirms the name is owned.
    g_main_context_iteration(context, FALSE);
    GVariant* reply = g_dbus_connection_call_sync(
        connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", kHostName), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    gboolean owned = FALSE;
    if (reply != nullptr) {
      g_variant_get(reply, "(b)", &owned);
      g_variant_unref(reply);
    }
    return owned != FALSE;
  }));
  EXPECT_EQ(launch_dock_host(bundle_), DockHostLaunch::Running);
  EXPECT_FALSE(fs::exists(started_mark()));
  g_bus_unown_name(owner);
  g_object_unref(connection);
}

// An entry is replaced only when it is the program's own and not turned off. A person's entry or a
// hidden one is kept as it is, and a file that is not an entry counts as turned off.
TEST_F(KeepingTheDockHost, TheUsersEntryIsTakenAsItIsUnlessItIsTheProgramsOwnAndOn) {
  struct Case {
    const char* what;
    std::string before;  // what lies in the user's autostart folder
    bool replaced;       // brought in line with the installed entry
    bool started;
  };
  const std::string elsewhere = "/opt/old/Glintmere.app/Contents/Helpers/glintmere-dock-host";
  const Case cases[] = {
      {"the program's own, from another install", entry_text(elsewhere), true, true},
      {"the program's own, turned off in GNOME's way", entry_text(elsewhere, "X-GNOME-Autostart-enabled=false\n"),
       false, false},
      {"the program's own, hidden", entry_text(elsewhere, "Hidden=true\n"), false, false},
      {"a person's own entry", "[Desktop Entry]\nType=Application\nName=Mine\nExec=/usr/bin/true\n", false, true},
      {"a person's own, hidden", "[Desktop Entry]\nType=Application\nName=Mine\nExec=/usr/bin/true\nHidden=true\n",
       false, false},
      {"not an entry at all", "just text\n", false, false},
  };
  install_entry();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ignored;
    // The mark is removed so each case's started check sees only its own launch.
    fs::remove(started_mark(), ignored);
    write_text(user_entry(), c.before);
    const DockHostLaunch launched = launch_dock_host(bundle_);
    EXPECT_EQ(text_of(user_entry()), c.replaced ? entry_text(host_.string()) : c.before);
    if (c.started) {
      EXPECT_EQ(launched, DockHostLaunch::Started);
      EXPECT_TRUE(wait_for([&] { return fs::exists(started_mark()); }));
    } else {
      EXPECT_EQ(launched, DockHostLaunch::TurnedOff);
      EXPECT_FALSE(fs::exists(started_mark()));
    }
  }
}

// A directory at the entry's path is neither overwritten nor read as an entry, and the launch
// reports TurnedOff.
TEST_F(KeepingTheDockHost, AFolderInTheEntrysPlaceIsNeitherReplacedNorTakenForPermission) {
  install_entry();
  fs::create_directories(user_entry() / "inside");
  EXPECT_EQ(launch_dock_host(bundle_), DockHostLaunch::TurnedOff);
  EXPECT_TRUE(fs::is_directory(user_entry() / "inside"));
  EXPECT_FALSE(fs::exists(started_mark()));
}

}  // namespace
}  // namespace glintmere::platform
