// The look, the transparency, the theme and launch at login against the shell's double: the stored
// look and its file, the commands' answers and texts, the window's material layer and the start-up
// steps. HOME is a private folder (private_home.cpp); each test starts without a configuration folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include "program_app_fixture.hpp"
#include "src/appearance/app_icon.hpp"
#include "src/appearance/appearance_file.hpp"
#include "src/appearance/appearance_store.hpp"
#include "src/appearance/desktop_preferences.hpp"
#include "src/appearance/stored.hpp"
#include "src/appearance/window_theme.hpp"
#include "src/appearance/window_transparency.hpp"
#include "src/login/launch_at_login.hpp"
#include "src/main/setup_app.hpp"
#include "too_large_file.hpp"
#include "view_system_double.hpp"

namespace glintmere {
namespace {

namespace fs = std::filesystem;
using shell::testing::TestBackend;
using testing::error_of;
using testing::json_of;
using testing::kHosted;

// HOME is read afresh on each call, so every path below lands in the private folder the test run
// sets up.
fs::path home() { return fs::path(std::getenv("HOME")); }
// The tests clear this location by removing home()/Library, which takes the configuration folder
// and the file with it.
fs::path config_folder() { return home() / "Library" / "Application Support" / "com.glintmere.desktop"; }
fs::path appearance_file() { return config_folder() / "appearance.json"; }

// Answers nullopt when the file cannot be opened, so a comparison tells a missing file apart from
// an empty one. Binary mode keeps the bytes exactly as written, newlines included.
std::optional<std::string> file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Parent folders are made first. The temporary stream is closed at the end of the statement, so
// the text is on disk before the next line runs.
void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Fields follow Appearance's order: icon, then icon style, then transparency.
Appearance look(std::string icon, std::string style, std::string transparency) {
  return Appearance{std::move(icon), std::move(style), std::move(transparency)};
}

// The program over the double, with a view system that works on the double's views; started through
// its set-up hook unless asked not to.
struct LookApp {
  // Filled in through the pointer handed to test_builder. It can only be used once that call has
  // run.
  TestBackend* backend = nullptr;
  // Kept optional so the App can be emplaced after the builder has built it.
  std::optional<shell::App> app;
  // Shared with the double view system, so the test sees every layer add and remove the program
  // makes.
  std::shared_ptr<testing::ViewCalls> calls = std::make_shared<testing::ViewCalls>();
  // A default-constructed expected<void, ...> holds a value. With setup turned off, this reads as
  // a success.
  std::expected<void, std::string> setup_result;

  // By default the views are managed, the set-up hook runs and nothing is arranged.
  struct Options {
    bool views = true;
    bool setup = true;
    std::function<void(TestBackend&)> arrange = {};
  };
  // arrange runs after test_builder has set backend and before build and set-up. Settings such as
  // system_theme or fail_set_menu are therefore in place when start-up first uses them.
  explicit LookApp(Options options) {
    auto builder = shell::testing::test_builder(&backend);
    if (options.arrange) options.arrange(*backend);
    builder.invoke_handler(dispatch_command);
    // Set-up and the commands expect these states to be managed. Origin is the hosted origin that
    // invoke() sends from.
    builder.manage<Quitting>().manage<Waiting>().manage<Origin>(Origin{testing::parsed(testing::kHosted)});
    if (options.views) builder.manage<platform::ViewSystem>(testing::double_view_system(calls));
    auto context = shell::testing::test_context();
    // Without the app permission set in the context, commands coming from the hosted origin would
    // not be granted.
    context.permissions[shell::kAppPermissionSet] = app_permission_set();
    auto built = builder.build(std::move(context));
    if (!built) ADD_FAILURE() << built.error();
    app.emplace(std::move(*built));
    if (options.setup) {
      // Both origins are passed the same way the program's start-up passes them. The result is
      // kept so a test can assert a start-up failure.
      setup_result = setup_app(handle(), testing::parsed(testing::kHosted), testing::parsed(testing::kAccounts));
    } else {
      // Only the rights, as the set-up hook's first steps give them.
      EXPECT_TRUE(handle().authority().add_capability(hosted_origin_capability(testing::parsed(testing::kHosted))));
    }
  }
  LookApp() : LookApp(Options{}) {}

  const shell::AppHandle& handle() const { return app->handle(); }
  Appearance stored() const { return copy_stored(handle()); }
  // at() throws when there is no window "main". Only call this where one exists.
  shell::testing::TestView& content() { return *backend->windows.at("main").content; }
  std::vector<std::string> materials() { return testing::effect_materials(content()); }
  // Every call comes from window "main" with the hosted origin, the same as the page does.
  shell::Reply invoke(const std::string& command, nlohmann::json args) {
    return backend->invoke("main", kHosted, command, std::move(args));
  }
};

// Library is removed before and after each test, so no test reads another's settings. The error
// code is ignored so that an already absent folder is fine.
class Appearances : public ::testing::Test {
 protected:
  void SetUp() override {
    std::error_code ignored;
    fs::remove_all(home() / "Library", ignored);
  }
  void TearDown() override { SetUp(); }
};

// With no file, start-up holds the default look and must not create the file.
TEST_F(Appearances, StartUpLoadsTheStoredLookAndWritesNothing) {
  {
    LookApp p;
    ASSERT_TRUE(p.setup_result) << p.setup_result.error();
    EXPECT_EQ(p.stored(), default_appearance());
    EXPECT_FALSE(fs::exists(appearance_file())) << "nothing is written until the first change";
  }
  // The first case shows an array gives its entries in order and defaults the rest: midnight,
  // solid, off. The second shows an unknown field value falls back on its own: "glossy" becomes
  // solid, while moss and frosted stay. A duplicate key, or text after the object, makes the whole
  // file the default.
  struct Case {
    std::string file;
    Appearance stored;
  } cases[] = {
      {R"(["midnight"])", look("midnight", "solid", "off")},
      {R"({"icon":"moss","iconStyle":"glossy","transparency":"frosted"})", look("moss", "solid", "frosted")},
      {R"({"icon":"moss","icon":"slate"})", default_appearance()},
      {"{\n  \"icon\": \"paper\",\n  \"iconStyle\": \"clear\",\n  \"transparency\": \"subtle\"\n} trailing",
       default_appearance()},
  };
  // Every case starts a fresh program over the file it wrote. The file's text must come back byte
  // for byte unchanged.
  for (const auto& c : cases) {
    write_file(appearance_file(), c.file);
    LookApp p;
    EXPECT_EQ(p.stored(), c.stored) << c.file;
    EXPECT_EQ(file_text(appearance_file()), c.file) << "start-up never rewrites the file";
  }
  // A folder where the file should be reads as no file.
  fs::remove(appearance_file());
  // Creates a folder at the file's own path.
  fs::create_directories(appearance_file());
  EXPECT_EQ(LookApp().stored(), default_appearance());
}

// Settings files far larger than any the program writes, sparse or endless, are unreadable: the
// default look, without taking them into memory, and the file is left as it is.
TEST_F(Appearances, ASettingsFileTooLargeIsTheDefaultLook) {
  // Library is removed each round, so the previous kind's large file does not carry over into the
  // next one.
  for (testing::TooLarge kind : testing::kEveryTooLarge) {
    SCOPED_TRACE(testing::describe(kind));
    fs::remove_all(home() / "Library");
    // The seed is a valid look. Getting the default back shows the file's size alone makes it
    // unreadable.
    ASSERT_TRUE(testing::make_too_large(kind, appearance_file(),
                                        R"({"icon":"moss","iconStyle":"clear","transparency":"subtle"})", 64 * 1024));
    // lstat does not follow links. The same inode and size before and after show the file was
    // neither replaced, truncated nor extended.
    struct stat before {};
    ASSERT_EQ(::lstat(appearance_file().c_str(), &before), 0);
    LookApp p;
    ASSERT_TRUE(p.setup_result) << p.setup_result.error();
    EXPECT_EQ(p.stored(), default_appearance());
    struct stat after {};
    ASSERT_EQ(::lstat(appearance_file().c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_size, before.st_size);
  }
}

// People keep settings in a folder of their own through links: the program writes the file the link
// leads to, and the link stays.
TEST_F(Appearances, ALinkedSettingsFileStaysALink) {
  // The link below is relative to the configuration folder. Three ".." steps climb
  // com.glintmere.desktop, Application Support and Library to reach home, then dotfiles.
  const fs::path kept = home() / "dotfiles" / "glintmere-look.json";
  write_file(kept, R"(["slate","frosted","subtle"])");
  fs::create_directories(config_folder());
  fs::create_symlink("../../../dotfiles/glintmere-look.json", appearance_file());
  LookApp p;
  EXPECT_EQ(p.stored(), look("slate", "frosted", "subtle"));
  // A successful command answers JSON null.
  EXPECT_EQ(json_of(p.invoke("set_app_icon", {{"icon", "paper"}, {"style", "clear"}})), "null");
  ASSERT_TRUE(fs::is_symlink(appearance_file()));
  EXPECT_EQ(fs::read_symlink(appearance_file()), "../../../dotfiles/glintmere-look.json");
  // The written form uses a two-space indent, the keys icon, iconStyle and transparency, and no
  // final newline. "subtle" is kept from the linked file.
  EXPECT_EQ(file_text(kept), "{\n  \"icon\": \"paper\",\n  \"iconStyle\": \"clear\",\n  \"transparency\": \"subtle\"\n}");
  EXPECT_EQ(LookApp().stored(), look("paper", "clear", "subtle")) << "the next run reads it through the link";
  fs::remove_all(home() / "dotfiles");
}

TEST_F(Appearances, SetAppIconStoresTheLookWithTheKeptTransparency) {
  // The array form reads as slate, frosted, subtle. The icon command below must keep "subtle".
  write_file(appearance_file(), R"(["slate","frosted","subtle"])");
  LookApp p;
  EXPECT_EQ(json_of(p.invoke("set_app_icon", {{"icon", "paper"}, {"style", "clear"}})), "null");
  EXPECT_EQ(p.stored(), look("paper", "clear", "subtle"));
  EXPECT_EQ(file_text(appearance_file()),
            "{\n  \"icon\": \"paper\",\n  \"iconStyle\": \"clear\",\n  \"transparency\": \"subtle\"\n}");
  // The file is replaced whole: nothing is left beside it.
  EXPECT_FALSE(fs::exists(appearance_file().string() + ".tmp"));
  // A transparency change keeps the look.
  EXPECT_EQ(json_of(p.invoke("set_window_transparency", {{"level", "frosted"}})), "null");
  // Only the transparency field changes; the icon and style set just before remain.
  EXPECT_EQ(file_text(appearance_file()),
            "{\n  \"icon\": \"paper\",\n  \"iconStyle\": \"clear\",\n  \"transparency\": \"frosted\"\n}");
  EXPECT_EQ(LookApp().stored(), look("paper", "clear", "frosted")) << "the next run starts with it";
}

// Values must match the tables exactly, case included. Each refusal has to come before any state,
// file, theme or layer change, which the checks after the loop confirm.
TEST_F(Appearances, ValuesOutsideTheTablesAreRefusedBeforeAnythingChanges) {
  LookApp p;
  struct Case {
    const char* command;
    nlohmann::json args;
    const char* error;
  } cases[] = {
      {"set_app_icon", {{"icon", "Moss"}, {"style", "clear"}}, "Unknown app icon: Moss clear"},
      {"set_app_icon", {{"icon", "moss"}, {"style", "Clear"}}, "Unknown app icon: moss Clear"},
      {"set_app_icon", {{"icon", "frosted"}, {"style", "frosted"}}, "Unknown app icon: frosted frosted"},
      {"set_app_icon", {{"icon", ""}, {"style", ""}}, "Unknown app icon:  "},
      {"set_app_icon", {{"icon", "moss "}, {"style", "solid"}}, "Unknown app icon: moss  solid"},
      {"set_window_transparency", {{"level", "Subtle"}}, "Unknown transparency: Subtle"},
      {"set_window_transparency", {{"level", "clear"}}, "Unknown transparency: clear"},
      {"set_window_transparency", {{"level", ""}}, "Unknown transparency: "},
      {"set_window_theme", {{"theme", "Dark"}}, "Unknown theme: Dark"},
      {"set_window_theme", {{"theme", "auto"}}, "Unknown theme: auto"},
  };
  // The message joins icon and style with one space. So "moss " and "solid" give two spaces, and
  // two empty strings give "Unknown app icon:" followed by two spaces.
  for (const auto& c : cases) EXPECT_EQ(error_of(p.invoke(c.command, c.args)), c.error) << c.args.dump();
  EXPECT_EQ(p.stored(), default_appearance());
  EXPECT_FALSE(fs::exists(appearance_file()));
  EXPECT_TRUE(p.backend->theme_requests.empty());
  // No layer was added, not even at start-up, since the default level adds none.
  EXPECT_EQ(p.calls->added, 0);
}

TEST_F(Appearances, AFailedSaveAnswersItsTextAndKeepsTheEarlierLook) {
  write_file(appearance_file(), R"(["moss","clear","subtle"])");
  LookApp p;
  ASSERT_EQ(p.stored(), look("moss", "clear", "subtle"));
  // Start-up with "subtle" has already added one layer; later counts are measured against this.
  const int layers_before = p.calls->added;

  // The file's name taken by a folder: the rename over it fails.
  fs::remove(appearance_file());
  // Renaming a file over a folder fails with EISDIR. That error's text ends the command's message
  // after the path.
  fs::create_directories(appearance_file() / "inside");
  EXPECT_EQ(error_of(p.invoke("set_app_icon", {{"icon", "paper"}, {"style", "solid"}})),
            "cannot replace " + appearance_file().string() + ": Is a directory");
  // The configuration folder cannot be made: a file stands where a folder on its way should be.
  fs::remove_all(home() / "Library");
  // A plain file named Library makes creating Library/Application Support fail with ENOTDIR.
  write_file(home() / "Library", "not a folder");
  EXPECT_EQ(error_of(p.invoke("set_window_transparency", {{"level", "off"}})),
            "cannot create " + config_folder().string() + ": Not a directory");
  EXPECT_EQ(error_of(p.invoke("set_app_icon", {{"icon", "paper"}, {"style", "solid"}})),
            "cannot create " + config_folder().string() + ": Not a directory");

  // Neither failed save touched the held look, and the window keeps its single layer.
  EXPECT_EQ(p.stored(), look("moss", "clear", "subtle"));
  EXPECT_EQ(p.calls->added, layers_before) << "the window stays as it was";
  EXPECT_EQ(p.materials().size(), 1u);
  // The preferences answer still reports the earlier look, which shows the held state was not
  // replaced by the refused values.
  EXPECT_EQ(json_of(p.invoke("desktop_preferences", nlohmann::json::object())),
            R"({"launchAtLogin":false,"icon":"moss","iconStyle":"clear","transparency":"subtle","transparencySupported":true})");
}

// In materials(), "other" stands for any view that is not an effect layer. Here it is the page put
// in place below.
TEST_F(Appearances, OneMaterialLayerBelowThePageFollowingTheLevel) {
  LookApp p;
  // Something else in the content view stands for the page: the layer goes below it.
  auto page = std::make_unique<shell::testing::TestView>();
  page->superview = &p.content();
  p.content().subviews.push_back(std::move(page));
  ASSERT_EQ(p.materials(), std::vector<std::string>{"other"}) << "\"off\" at start-up adds nothing";

  // A second "subtle" and then "frosted" each remove the old layer before adding a new one, so one
  // layer stays below the page. Trace: adds go 1, 2, 3 and removes go 0, 1, 2; "off" then removes
  // the last, giving 3 and 3.
  for (const char* level : {"subtle", "subtle", "frosted"}) {
    EXPECT_EQ(json_of(p.invoke("set_window_transparency", {{"level", level}})), "null");
    EXPECT_EQ(p.materials(), (std::vector<std::string>{"6", "other"})) << level;
  }
  const auto* layer = testing::find_tagged(&p.content(), kVibrancyViewTag);
  ASSERT_NE(layer, nullptr);
  // The radius is compared as std::to_string(0.0), that is "0.000000", because the attribute text
  // is formatted the same way.
  EXPECT_EQ(layer->attributes, (std::map<std::string, std::string>{{"kind", "visual-effect"},
                                                                   {"material", "6"},
                                                                   {"blending", "0"},
                                                                   {"state", "0"},
                                                                   {"radius", std::to_string(0.0)},
                                                                   {"mask", "18"}}));
  EXPECT_EQ(json_of(p.invoke("set_window_transparency", {{"level", "off"}})), "null");
  EXPECT_EQ(p.materials(), std::vector<std::string>{"other"});
  EXPECT_EQ(p.calls->added, 3);
  EXPECT_EQ(p.calls->removed, 3);
}

TEST_F(Appearances, TheMaterialFollowsTheThemeWhenTheLevelIsApplied) {
  write_file(appearance_file(), R"(["moss","solid","subtle"])");
  // arrange sets the system to Dark before set-up, so the stored "subtle" level is first shown
  // with material "13".
  LookApp p({.arrange = [](TestBackend& b) { b.system_theme = shell::Theme::Dark; }});
  EXPECT_EQ(p.materials(), std::vector<std::string>{"13"}) << "start-up shows the stored level in the system's theme";

  // Each step names the theme the page asks for. When present, system_now changes the system's
  // appearance first, and material is the one expected afterwards.
  struct Step {
    const char* theme;
    std::optional<shell::Theme> system_now;  // the system's appearance changes before the call
    const char* material;
  } steps[] = {
      {"light", std::nullopt, "6"},
      {"dark", std::nullopt, "13"},
      {"light", shell::Theme::Dark, "6"},
      {"system", std::nullopt, "13"},
      {"system", shell::Theme::Light, "6"},
  };
  // An explicit light or dark wins over the system: "light" under a Dark system still gives "6".
  // "system" follows the system and is sent to the shell as nullopt, as theme_requests shows.
  for (const auto& step : steps) {
    if (step.system_now) p.backend->system_theme = *step.system_now;
    // The command runs on a worker; the theme and then the layer reach the main thread in that order.
    EXPECT_EQ(json_of(p.invoke("set_window_theme", {{"theme", step.theme}})), "null");
    // Until the queued main-thread work runs, the layer still shows the previous material.
    p.backend->run_pending();
    EXPECT_EQ(p.materials(), std::vector<std::string>{step.material}) << step.theme;
  }
  EXPECT_EQ(p.backend->theme_requests,
            (std::vector<std::optional<shell::Theme>>{shell::Theme::Light, shell::Theme::Dark, shell::Theme::Light,
                                                      std::nullopt, std::nullopt}));
  // A later change of the system's appearance leaves the material alone until the level is applied again.
  p.backend->system_theme = shell::Theme::Dark;
  // The theme is "system" at this point. The new Dark system appearance only shows once the level
  // is applied again, here with "13".
  EXPECT_EQ(p.materials(), std::vector<std::string>{"6"});
  EXPECT_EQ(json_of(p.invoke("set_window_transparency", {{"level", "frosted"}})), "null");
  EXPECT_EQ(p.materials(), std::vector<std::string>{"13"});
}

TEST_F(Appearances, WithoutWindowMainOrItsViewsNothingIsTouched) {
  // Without set-up no window "main" is made, so only the rights are granted.
  LookApp p({.setup = false});
  // No window "main": the theme changes nothing, the level is still stored.
  EXPECT_EQ(json_of(p.invoke("set_window_theme", {{"theme", "dark"}})), "null");
  EXPECT_EQ(json_of(p.invoke("set_window_transparency", {{"level", "subtle"}})), "null");
  p.backend->run_pending();
  EXPECT_TRUE(p.backend->theme_requests.empty());
  EXPECT_EQ(p.calls->added, 0);
  // The level is stored even though nothing could show it.
  EXPECT_EQ(p.stored().transparency, "subtle");
  // A theme the shell cannot set answers the shell's text.
  LookApp q({.arrange = [](TestBackend& b) { b.fail_set_theme = "no theme here"; }});
  // The shell's error text is passed back unchanged as the command's answer.
  EXPECT_EQ(error_of(q.invoke("set_window_theme", {{"theme", "light"}})), "no theme here");
  // Without the platform's view calls there is no content view to work on.
  LookApp r({.views = false});
  // The command still succeeds and stores the level; only the window is left alone.
  EXPECT_EQ(json_of(r.invoke("set_window_transparency", {{"level", "frosted"}})), "null");
  EXPECT_TRUE(r.content().subviews.empty());
}

TEST_F(Appearances, TheLevelIsShownAfterTheMenuAndNotWhenStartUpEndsEarlier) {
  write_file(appearance_file(), R"(["moss","solid","frosted"])");
  // A failing menu makes set-up end before the stored level is shown, so no layer is added.
  LookApp failed({.arrange = [](TestBackend& b) { b.fail_set_menu = "no menu"; }});
  EXPECT_FALSE(failed.setup_result);
  EXPECT_EQ(failed.calls->added, 0);
  LookApp started;
  ASSERT_TRUE(started.setup_result);
  EXPECT_TRUE(started.backend->menu.has_value());
  EXPECT_EQ(started.materials(), std::vector<std::string>{"6"});
}

// set_answer is what each set call returns and state is what each read returns. requests records
// every value asked for, and asked counts the reads.
struct FakeLogin {
  std::expected<void, std::string> set_answer = {};
  std::expected<bool, std::string> state = false;
  std::vector<bool> requests;
  int asked = 0;
};

// Both closures hold the shared pointer, so the test still sees the fake after the facility has
// been moved into the command.
LaunchAtLogin facility_of(const std::shared_ptr<FakeLogin>& fake) {
  return LaunchAtLogin{
      .set = [fake](bool enabled) {
        fake->requests.push_back(enabled);
        return fake->set_answer;
      },
      .is_enabled = [fake] {
        ++fake->asked;
        return fake->state;
      },
  };
}

// The answer is the state read after the request, not the value asked for: turning on while the
// system reports off answers false. A failed request answers its own error and skips the read, so
// asked stays 0. A failed read answers the read's error.
TEST_F(Appearances, LaunchAtLoginAnswersTheStateAfterTheRequest) {
  testing::ProgramApp p;
  struct Case {
    bool enabled;
    std::expected<void, std::string> set_answer;
    std::expected<bool, std::string> state;
    std::string reply;
    int asked;
  } cases[] = {
      {true, {}, true, "true", 1},
      {false, {}, false, "false", 1},
      {true, {}, false, "false", 1},  // turned on, but the system does not start it
      {true, std::unexpected("cannot write x: No space left on device"), true,
       "<error: cannot write x: No space left on device>", 0},
      {false, {}, std::unexpected("cannot read y: Permission denied"), "<error: cannot read y: Permission denied>", 1},
  };
  for (const auto& c : cases) {
    auto fake = std::make_shared<FakeLogin>(FakeLogin{c.set_answer, c.state, {}, 0});
    // drive runs the command until it produces its reply.
    auto reply = p.drive(set_launch_at_login(p.handle(), c.enabled, facility_of(fake)));
    ASSERT_TRUE(reply);
    EXPECT_EQ(json_of(*reply), c.reply);
    EXPECT_EQ(fake->requests, std::vector<bool>{c.enabled});
    EXPECT_EQ(fake->asked, c.asked);
  }
}

// An autostart entry too large to be one, sparse or endless, cannot be read: the launch-at-login
// facility reports an error, which the answer counts as off.
TEST_F(Appearances, AnAutostartEntryTooLargeIsOff) {
  // The autostart entry sits under XDG_CONFIG_HOME, not HOME.
  const fs::path entry = fs::path(std::getenv("XDG_CONFIG_HOME")) / "autostart" / "com.glintmere.desktop.desktop";
  LookApp p;
  for (testing::TooLarge kind : testing::kEveryTooLarge) {
    SCOPED_TRACE(testing::describe(kind));
    ASSERT_TRUE(testing::make_too_large(kind, entry, "[Desktop Entry]\nType=Application\nExec=true\n", 64 * 1024));
    // The read error counts as off, so launchAtLogin is false next to the default look.
    EXPECT_EQ(json_of(p.invoke("desktop_preferences", nlohmann::json::object())),
              desktop_preferences_json(false, default_appearance()));
    fs::remove(entry);
  }
}

TEST_F(Appearances, DesktopPreferencesReadsStoredNotTheFileAndCountsAnErrorAsOff) {
  write_file(appearance_file(), R"(["slate","frosted","frosted"])");
  testing::ProgramApp p;
  // Loads the file into the held look once. The preferences command below reads only what is held.
  load_appearance(p.handle());
  // Changed behind the program's back: the answer is what the program holds.
  write_file(appearance_file(), R"(["moss","clear","off"])");
  // Both a false state and a read error give launchAtLogin false. Reading the preferences never
  // asks to change the setting, so requests stays empty.
  for (auto [state, on] : {std::pair<std::expected<bool, std::string>, bool>{true, true},
                          {false, false},
                          {std::unexpected("cannot read: Input/output error"), false}}) {
    auto fake = std::make_shared<FakeLogin>(FakeLogin{{}, state, {}, 0});
    auto reply = p.drive(desktop_preferences(p.handle(), facility_of(fake)));
    ASSERT_TRUE(reply);
    EXPECT_EQ(json_of(*reply), desktop_preferences_json(on, look("slate", "frosted", "frosted")));
    EXPECT_TRUE(fake->requests.empty());
  }
}

}  // namespace
}  // namespace glintmere
