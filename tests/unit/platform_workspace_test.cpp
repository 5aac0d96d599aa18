// The default application for a link scheme through real GIO, in XDG folders of the test's own:
// the variables are set before anything in this program asks GIO, which reads them once.
#include <gtest/gtest.h>

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/workspace.hpp"
#include "temp_folder.hpp"

namespace glintmere::platform {
namespace {

using glintmere::testing::TempFolder;

struct PrivateXdg : ::testing::Environment {
  TempFolder root;
  void SetUp() override {
    ASSERT_FALSE(root.path().empty());
    for (const char* sub : {"data", "config", "system"}) std::filesystem::create_directories(root.path() / sub);
    setenv("XDG_DATA_HOME", (root.path() / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root.path() / "config").c_str(), 1);
    // No system folders of the machine: their handlers are not this test's.
    setenv("XDG_DATA_DIRS", (root.path() / "system").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (root.path() / "system").c_str(), 1);
    unsetenv("XDG_CURRENT_DESKTOP");
  }
};
PrivateXdg* const xdg = static_cast<PrivateXdg*>(::testing::AddGlobalTestEnvironment(new PrivateXdg));

std::string read_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A bundle as the build lays it out, with an executable that exists (GIO skips entries whose
// program is missing).
std::filesystem::path make_bundle(const std::filesystem::path& parent, const std::string& folder_name,
                                  const std::string& identifier, const std::string& executable = "run") {
  const auto app = parent / folder_name;
  std::filesystem::create_directories(app / "Contents" / "MacOS");
  std::ofstream(app / "Contents" / "Info.plist")
      << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
      << "<key>CFBundleIdentifier</key><string>" << identifier << "</string>"
      << "<key>CFBundleExecutable</key><string>" << executable << "</string>"
      << "<key>CFBundleURLTypes</key><array><dict><key>CFBundleURLSchemes</key>"
      << "<array><string>mailto</string><string>" << identifier << ".share</string></array></dict></array>"
      << "</dict></plist>";
  // When started, it writes its own path and its arguments beside itself.
  const auto program = app / "Contents" / "MacOS" / executable;
  std::ofstream(program) << "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > \"$0.launched\"\n";
  chmod(program.c_str(), 0755);
  return app;
}

struct Completions {
  std::mutex mutex;
  std::condition_variable called;
  std::vector<std::optional<std::string>> errors;
  std::vector<std::thread::id> threads;

  SetDefaultCompletion completion() {
    return [this](std::optional<std::string> error) {
      std::lock_guard lock(mutex);
      errors.push_back(std::move(error));
      threads.push_back(std::this_thread::get_id());
      called.notify_all();
    };
  }
  bool wait_for_one() {
    std::unique_lock lock(mutex);
    return called.wait_for(lock, std::chrono::seconds(20), [&] { return !errors.empty(); });
  }
};

TEST(DesktopExecArgument, QuotedAsTheDesktopEntrySpecificationSays) {
  struct Case {
    const char* argument;
    const char* quoted;
  } cases[] = {
      {"/opt/Glintmere.app/Contents/MacOS/glintmere-desktop", "\"/opt/Glintmere.app/Contents/MacOS/glintmere-desktop\""},
      {"/a b/c", "\"/a b/c\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"$HOME`id`", "\"\\$HOME\\`id\\`\""},
      {"back\\slash", "\"back\\\\slash\""},
      {"100%u", "\"100%%u\""},
      {"it's;&|<>~*?#()", "\"it's;&|<>~*?#()\""},
      {"", "\"\""},
  };
  for (const auto& c : cases) EXPECT_EQ(desktop_exec_argument(c.argument), c.quoted) << c.argument;
}

TEST(Workspace, NoHandlerThenThisBundleThenAnother) {
  TempFolder bundles;
  // A folder name with the characters the Exec key has to quote.
  const auto mail = make_bundle(bundles.path(), "Odd \"name\" $HOME `x` back\\slash & more.app",
                                "com.glintmere.test", "run me");
  const auto other = make_bundle(bundles.path(), "Other.app", "com.glintmere.other");

  EXPECT_EQ(application_for_url("mailto:"), std::nullopt);

  auto set = set_default_application_for_scheme(mail, "mailto");
  ASSERT_TRUE(set) << set.error();
  // The very next query already sees the new default and the entry written for it.
  EXPECT_EQ(application_for_url("mailto:"), "com.glintmere.test");
  EXPECT_EQ(application_for_url("mailto:ada@example.com?subject=hi"), "com.glintmere.test");
  EXPECT_EQ(application_for_url("https://example.com/"), std::nullopt);

  const auto entry = xdg->root.path() / "data" / "applications" / "com.glintmere.test.desktop";
  GDesktopAppInfo* written = g_desktop_app_info_new_from_filename(entry.c_str());
  ASSERT_NE(written, nullptr) << read_text(entry);
  EXPECT_STREQ(g_app_info_get_name(G_APP_INFO(written)), "Odd \"name\" $HOME `x` back\\slash & more");
  const char* const* types = g_app_info_get_supported_types(G_APP_INFO(written));
  ASSERT_NE(types, nullptr);
  std::vector<std::string> supported(types, types + g_strv_length(const_cast<char**>(types)));
  EXPECT_EQ(supported, (std::vector<std::string>{"x-scheme-handler/mailto", "x-scheme-handler/com.glintmere.test.share"}));
  // Started as the system starts it, the entry runs exactly the bundle's executable with the link.
  const auto program = mail / "Contents" / "MacOS" / "run me";
  GList* uris = g_list_append(nullptr, const_cast<char*>("mailto:ada@example.com"));
  GError* error = nullptr;
  EXPECT_TRUE(g_app_info_launch_uris(G_APP_INFO(written), uris, nullptr, &error)) << (error ? error->message : "");
  g_clear_error(&error);
  g_list_free(uris);
  g_object_unref(written);
  const auto launched = program.string() + ".launched";
  for (int i = 0; i < 500 && read_text(launched).find('\n', program.string().size() + 1) == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(read_text(launched), program.string() + "\nmailto:ada@example.com\n");

  const std::string mimeapps = read_text(xdg->root.path() / "config" / "mimeapps.list");
  EXPECT_NE(mimeapps.find("x-scheme-handler/mailto=com.glintmere.test.desktop"), std::string::npos) << mimeapps;

  // Through the asynchronous form: one completion, on a thread of its own.
  Completions done;
  set_default_application_for_scheme_async(other, "mailto", done.completion());
  ASSERT_TRUE(done.wait_for_one());
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  {
    std::lock_guard lock(done.mutex);
    EXPECT_EQ(done.errors, (std::vector<std::optional<std::string>>{std::nullopt}));
    EXPECT_NE(done.threads.at(0), std::this_thread::get_id());
  }
  EXPECT_EQ(application_for_url("mailto:"), "com.glintmere.other");

  // Back to the first, whose entry is installed now: only the default changes.
  const std::string entry_before = read_text(entry);
  ASSERT_TRUE(set_default_application_for_scheme(mail, "mailto"));
  EXPECT_EQ(application_for_url("mailto:"), "com.glintmere.test");
  EXPECT_EQ(read_text(entry), entry_before);

  // Another scheme leaves mail links where they are.
  ASSERT_TRUE(set_default_application_for_scheme(other, "x-glintmere-test"));
  EXPECT_EQ(application_for_url("x-glintmere-test:1"), "com.glintmere.other");
  EXPECT_EQ(application_for_url("mailto:"), "com.glintmere.test");
}

TEST(Workspace, BundlesThatCanNotBeMadeTheDefault) {
  TempFolder bundles;
  const auto no_plist = bundles.path() / "Bare.app";
  std::filesystem::create_directories(no_plist / "Contents" / "MacOS");
  const auto slash = make_bundle(bundles.path(), "Slash.app", "com/glintmere");
  const auto percent = make_bundle(bundles.path(), "100%.app", "com.glintmere.percent");
  const auto no_executable = bundles.path() / "NoExe.app";
  std::filesystem::create_directories(no_executable / "Contents");
  std::ofstream(no_executable / "Contents" / "Info.plist")
      << "<plist><dict><key>CFBundleIdentifier</key><string>com.glintmere.noexe</string></dict></plist>";
  struct Case {
    std::filesystem::path bundle;
    std::string scheme;
    std::string error;
  } cases[] = {
      {no_plist, "mailto", "The application at " + no_plist.string() + " has no bundle identifier"},
      {bundles.path() / "Missing.app", "mailto",
       "The application at " + (bundles.path() / "Missing.app").string() + " has no bundle identifier"},
      {slash, "mailto", "The bundle identifier \"com/glintmere\" can not name a desktop entry"},
      {no_executable, "mailto", "The application at " + no_executable.string() + " names no executable"},
      {percent, "mailto",
       "The system does not accept a desktop entry for " + (percent / "Contents" / "MacOS" / "run").string()},
      {slash, "mail to", "\"mail to\" is not a link scheme"},
      {slash, "", "\"\" is not a link scheme"},
  };
  for (const auto& c : cases) {
    auto set = set_default_application_for_scheme(c.bundle, c.scheme);
    ASSERT_FALSE(set) << c.bundle;
    EXPECT_EQ(set.error(), c.error);

    Completions done;
    set_default_application_for_scheme_async(c.bundle, c.scheme, done.completion());
    ASSERT_TRUE(done.wait_for_one());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::lock_guard lock(done.mutex);
    EXPECT_EQ(done.errors, (std::vector<std::optional<std::string>>{c.error}));
  }
  for (const char* id : {"com.glintmere.noexe.desktop", "com.glintmere.percent.desktop"})
    EXPECT_FALSE(std::filesystem::exists(xdg->root.path() / "data" / "applications" / id)) << id;
}

TEST(Workspace, AUrlWithoutASchemeHasNoApplication) {
  for (const char* url : {"", "mailto", "no scheme here", ":x"}) EXPECT_EQ(application_for_url(url), std::nullopt) << url;
}

}  // namespace
}  // namespace glintmere::platform
