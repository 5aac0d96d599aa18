// The Dock-tile plug-in: its lenient reading of appearance.json, and the plug-in over a recording
// host (the observers it adds, the tile's content, its log lines) in a private application bundle
// whose files a test writes. The last tests load the built module from its bundle as a host does.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "docktile/chosen_look.hpp"
#include "docktile/dock_tile_plugin.hpp"
#include "platform/dock_tile/plugin_loader.hpp"
#include "platform/log.hpp"
#include "too_large_file.hpp"
#include "tools/png_rgba/png_rgba.hpp"

namespace glintmere::docktile {
namespace {

namespace fs = std::filesystem;
using platform::Notification;
using platform::RunningApplication;

// The folder of look images. RecordingTile names what is drawn by matching its pixels against
// these files, and each PlugIn copies them into the plug-in bundle.
const fs::path kLooks = GLINTMERE_TEST_LOOKS_DIR;
constexpr char kIdentifier[] = "com.glintmere.desktop";

// Icon and style fall back separately: an icon outside the table becomes glintmere and a style
// outside it becomes solid, so moss with glossy gives moss-solid. When both land on
// glintmere-solid the answer is nullopt, as it is for anything that is not a single JSON object in
// UTF-8.
TEST(ChosenLook, ReadsIconAndStyleEachAloneAgainstItsTable) {
  struct Case {
    const char* what;
    std::optional<std::string> text;
    std::optional<std::string> look;
  };
  const Case cases[] = {
      {"no file", std::nullopt, std::nullopt},
      {"empty file", "", std::nullopt},
      {"the default look", R"({"icon":"glintmere","iconStyle":"solid","transparency":"off"})", std::nullopt},
      {"a look", R"({"icon":"midnight","iconStyle":"frosted"})", "midnight-frosted"},
      {"a style outside the table", R"({"icon":"moss","iconStyle":"glossy"})", "moss-solid"},
      {"only a style", R"({"iconStyle":"clear"})", "glintmere-clear"},
      {"an icon differing in case", R"({"icon":"Midnight","iconStyle":"clear"})", "glintmere-clear"},
      {"an icon with white space", R"({"icon":" paper","iconStyle":"frosted"})", "glintmere-frosted"},
      {"values that are not strings", R"({"icon":["moss"],"iconStyle":1})", std::nullopt},
      {"null values", R"({"icon":null,"iconStyle":"clear"})", "glintmere-clear"},
      {"transparency has no effect", R"({"icon":"slate","iconStyle":"solid","transparency":"frosted"})", "slate-solid"},
      {"other members ignored", R"({"x":{"icon":"moss"},"icon":"paper","iconStyle":"clear","y":[1,2]})", "paper-clear"},
      {"the array form counts as the default", R"(["midnight","frosted","subtle"])", std::nullopt},
      {"a top-level string", R"("midnight")", std::nullopt},
      {"invalid JSON", R"({"icon":"midnight",)", std::nullopt},
      {"trailing text", R"({"icon":"midnight"} x)", std::nullopt},
      {"not UTF-8", "{\"icon\":\"midnight\xff\"}", std::nullopt},
      {"white space around", " \n{\"icon\":\"moss\",\"iconStyle\":\"clear\"}\n ", "moss-clear"},
      {"a later duplicate wins", R"({"icon":"moss","icon":"slate"})", "slate-solid"},
      {"a NUL inside a value", std::string("{\"icon\":\"moss\\u0000\"}"), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // nullopt stands for a missing file and is passed through unchanged.
    EXPECT_EQ(chosen_look(c.text ? std::optional<std::string_view>(*c.text) : std::nullopt), c.look);
  }
}

// 100000 nested brackets, whether closed or left open inside an object, must yield nullopt without
// overflowing the stack.
TEST(ChosenLook, DeepNestingIsNoObjectNotACrash) {
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  EXPECT_EQ(chosen_look(deep), std::nullopt);
  const std::string open = "{\"a\":" + std::string(100000, '[');
  EXPECT_EQ(chosen_look(open), std::nullopt);
}

// The log lines of the plug-in's subsystem, as a sink records them.
class LogLines {
 public:
  // The sink is process-wide, so only one LogLines can record at a time. It keeps only
  // Default-level lines of the plug-in's subsystem and category, under a lock it shares with
  // take().
  LogLines() {
    platform::set_log_sink([this](const platform::LogRecord& record) {
      std::lock_guard guard(lock_);
      if (record.subsystem == "com.glintmere.desktop.docktile" && record.category == "plugin" &&
          record.level == platform::LogLevel::Default)
        lines_.emplace_back(record.message);
    });
  }
  // Clearing the sink keeps later log calls from reaching a destroyed object.
  ~LogLines() { platform::set_log_sink({}); }
  // Hands over and clears the lines, so each check sees only what was logged since the previous
  // take.
  std::vector<std::string> take() {
    std::lock_guard guard(lock_);
    return std::exchange(lines_, {});
  }

 private:
  std::mutex lock_;
  std::vector<std::string> lines_;
};

// workspace tells the two notification centres apart, and owner is the key that remove_observer
// matches.
struct Observer {
  const void* owner;
  std::string name;
  platform::NotificationCallback callback;
  bool workspace;
};

// Records observers in the order they are added and answers running_applications from the running
// list a test sets.
class RecordingHost final : public platform::DockHost {
 public:
  void add_distributed_observer(const void* owner, std::string name, platform::NotificationCallback callback) override {
    observers.push_back({owner, std::move(name), std::move(callback), false});
  }
  void add_workspace_observer(const void* owner, std::string name, platform::NotificationCallback callback) override {
    observers.push_back({owner, std::move(name), std::move(callback), true});
  }
  void remove_observer(const void* owner) override {
    // Removes every observer registered under that owner, whichever centre it was on.
    std::erase_if(observers, [&](const Observer& o) { return o.owner == owner; });
  }
  // Filters running by identifier only; terminated entries are returned too, and the plug-in must
  // judge them.
  std::vector<RunningApplication> running_applications(std::string_view identifier) override {
    std::vector<RunningApplication> out;
    for (const RunningApplication& app : running)
      if (app.bundle_identifier == identifier) out.push_back(app);
    return out;
  }
  // Delivers a notification as its centre would.
  void post(bool workspace, const Notification& notification) {
    // Callbacks run over a copy, so a callback that adds or removes observers does not invalidate
    // the loop.
    const auto copy = observers;
    for (const Observer& o : copy)
      if (o.workspace == workspace && o.name == notification.name) o.callback(notification);
  }

  std::vector<Observer> observers;
  std::vector<RunningApplication> running;
};

// The tile's content as a look name (by its pixels), "" for none, "?" for another image.
class RecordingTile final : public platform::DockTile {
 public:
  platform::TileSize size() const override { return {512, 512}; }
  // Each view must cover the whole tile from x 0, scale proportionally and have no frame; nullopt
  // leaves content empty, which stands for the program's own icon.
  void set_content_view(std::optional<platform::ImageView> view) override {
    std::string look;
    if (view) {
      EXPECT_EQ(view->width, 512);
      EXPECT_EQ(view->height, 512);
      EXPECT_EQ(view->x, 0);
      EXPECT_EQ(view->image_scaling, platform::kImageScaleProportionallyUpOrDown);
      EXPECT_EQ(view->frame_style, platform::kImageFrameNone);
      look = look_of(view->image);
    }
    content = look;
  }
  // shown grows only on display(), so it records what was displayed rather than every content
  // change.
  void display() override { shown.push_back(content); }

  std::string content;
  std::vector<std::string> shown;  // the content at each display()

 private:
  // An image that has no PNG form or fails to decode is "?", as is one that matches no look file.
  static std::string look_of(const platform::extension::Image& image) {
    auto png = platform::extension::png_representation(image);
    if (!png) return "?";
    auto pixels = tools::decode_png_rgba(*png);
    if (!pixels) return "?";
    for (const auto& file : fs::directory_iterator(kLooks)) {
      auto look = tools::read_png_rgba(file.path());
      if (look && look->rgba == pixels->rgba) return file.path().stem().string();
    }
    return "?";
  }
};

void write_file(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A minimal plist giving the application's identifier and the plug-in bundle's name, which
// dock_tile_plugin_of is expected to resolve.
std::string info_plist(std::string_view identifier) {
  return std::string(R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)") +
         "<key>CFBundleIdentifier</key><string>" + std::string(identifier) + "</string>" +
         "<key>NSDockTilePlugIn</key><string>GlintmereDockTilePlugIn.docktileplugin</string></dict></plist>";
}

// A private home and an application bundle holding the plug-in's bundle with the fifteen looks.
class PlugIn : public ::testing::Test {
 protected:
  // mkdtemp makes a unique root per test. config_ is where the plug-in should find its files under
  // the home that make() passes by default.
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "glintmere-docktile-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    app_ = root_ / "Applications" / "Glintmere.app";
    plugin_ = app_ / "Contents" / "PlugIns" / "GlintmereDockTilePlugIn.docktileplugin";
    write_file(app_ / "Contents" / "Info.plist", info_plist(kIdentifier));
    fs::create_directories(plugin_ / "Contents" / "Resources");
    for (const auto& file : fs::directory_iterator(kLooks))
      fs::copy_file(file.path(), plugin_ / "Contents" / "Resources" / file.path().filename());
    config_ = root_ / "home" / "Library" / "Application Support" / kIdentifier;
  }
  // The plug-in is destroyed before its bundle and home are deleted.
  void TearDown() override {
    plugin_instance_.reset();
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  // Replaces any earlier instance. home defaults to root_/home, where the plug-in's paths are
  // built, while env-home appears only in its first log line.
  GlintmereDockTilePlugIn& make(std::optional<fs::path> home = std::nullopt) {
    plugin_instance_ = std::make_unique<GlintmereDockTilePlugIn>(
        host_, PlugInPlaces{plugin_, home ? home : std::optional(root_ / "home"), "testdock", root_ / "env-home"});
    return *plugin_instance_;
  }

  // Writes appearance.json where the plug-in reads it under the default home.
  void store(std::string_view json) { write_file(config_ / "appearance.json", json); }

  fs::path root_, app_, plugin_, config_;
  LogLines log_;
  RecordingHost host_;
  RecordingTile tile_;
  std::unique_ptr<GlintmereDockTilePlugIn> plugin_instance_;
};

// The first log line gives the host name, the identifier, the appearance path and the env home, in
// that order.
TEST_F(PlugIn, InitFindsTheApplicationAndItsFilesFromThePasswordHome) {
  GlintmereDockTilePlugIn& plugin = make();
  EXPECT_EQ(plugin.app_identifier(), kIdentifier);
  EXPECT_EQ(plugin.appearance_file(), config_ / "appearance.json");
  EXPECT_EQ(plugin.launch_icon_file(), config_ / "launch-icon");
  EXPECT_EQ(plugin.notification_name(), "com.glintmere.desktop.appearance-changed");
  EXPECT_EQ(log_.take(), std::vector<std::string>{"loaded in testdock for com.glintmere.desktop, reading " +
                                                  (config_ / "appearance.json").string() + " (home " +
                                                  (root_ / "env-home").string() + ")"});
  EXPECT_TRUE(host_.observers.empty());  // nothing before a tile
}

TEST_F(PlugIn, WithoutAnIdentifierItLeavesTheTileToTheProgram) {
  // An empty file, an empty identifier and non-XML text all leave the application without an
  // identifier.
  for (const char* plist : {"", "<plist><dict><key>CFBundleIdentifier</key><string></string></dict></plist>", "not xml"}) {
    SCOPED_TRACE(plist);
    write_file(app_ / "Contents" / "Info.plist", plist);
    store(R"({"icon":"moss","iconStyle":"clear"})");
    GlintmereDockTilePlugIn& plugin = make();
    EXPECT_EQ(plugin.app_identifier(), std::nullopt);
    EXPECT_EQ(plugin.appearance_file(), std::nullopt);
    EXPECT_EQ(log_.take().at(0), "loaded in testdock for (null), reading (null) (home " + (root_ / "env-home").string() + ")");
    plugin.set_dock_tile(&tile_);
    EXPECT_TRUE(host_.observers.empty());
    // moss-clear is stored but never read: without a path, the tile shows the program's own icon.
    EXPECT_EQ(tile_.shown, std::vector<std::string>{""});
    EXPECT_EQ(log_.take(), (std::vector<std::string>{"appearance.json not read: no path",
                                                     "tile set to its own icon (app closed)"}));
    // Detaching the tile removes the observers, so the next make() starts from an empty host.
    plugin.set_dock_tile(nullptr);
    tile_.shown.clear();
  }
}

TEST_F(PlugIn, ATileBringsThreeObserversAndADrawing) {
  store(R"({"icon":"midnight","iconStyle":"frosted","transparency":"subtle"})");
  GlintmereDockTilePlugIn& plugin = make();
  log_.take();
  plugin.set_dock_tile(&tile_);
  // The indexes below depend on this order: the distributed appearance observer comes first, then
  // the workspace launch and terminate observers.
  ASSERT_EQ(host_.observers.size(), 3u);
  EXPECT_EQ(host_.observers[0].name, "com.glintmere.desktop.appearance-changed");
  EXPECT_FALSE(host_.observers[0].workspace);
  EXPECT_EQ(host_.observers[1].name, platform::kWorkspaceDidLaunchApplication);
  EXPECT_EQ(host_.observers[2].name, platform::kWorkspaceDidTerminateApplication);
  EXPECT_EQ(tile_.shown, std::vector<std::string>{"midnight-frosted"});
  // transparency is ignored, so only icon and style name the look.
  EXPECT_EQ(log_.take(), std::vector<std::string>{"tile set to midnight-frosted (app closed)"});

  // Taking the tile away removes every observer and draws nothing.
  plugin.set_dock_tile(nullptr);
  EXPECT_TRUE(host_.observers.empty());
  EXPECT_EQ(tile_.shown.size(), 1u);
  plugin.refresh();
  EXPECT_EQ(tile_.shown.size(), 1u);
  EXPECT_TRUE(log_.take().empty());
}

TEST_F(PlugIn, TheThreeEventsRedrawAndTheRunningProgramKeepsItsOwnIcon) {
  store(R"({"icon":"moss","iconStyle":"solid"})");
  GlintmereDockTilePlugIn& plugin = make();
  plugin.set_dock_tile(&tile_);
  log_.take();
  const Notification changed{"com.glintmere.desktop.appearance-changed", std::nullopt};
  // The second field of RunningApplication marks a terminated application, as the last block
  // shows.
  const Notification ours_launched{platform::kWorkspaceDidLaunchApplication, RunningApplication{kIdentifier, false}};
  const Notification other_launched{platform::kWorkspaceDidLaunchApplication, RunningApplication{"org.example.other", false}};
  const Notification ours_ended{platform::kWorkspaceDidTerminateApplication, RunningApplication{kIdentifier, true}};

  // The program starts: its own icon, whatever the file says.
  host_.running = {{kIdentifier, false}};
  host_.post(true, other_launched);
  EXPECT_EQ(tile_.shown.size(), 1u);  // not ours: nothing
  host_.post(true, ours_launched);
  EXPECT_EQ(tile_.shown.back(), "");
  store(R"({"icon":"paper","iconStyle":"clear"})");
  // While the program runs, an appearance change still redraws and logs, but the tile keeps the
  // program's own icon.
  host_.post(false, changed);
  EXPECT_EQ(tile_.shown.back(), "");
  EXPECT_EQ(log_.take(), (std::vector<std::string>{"tile set to its own icon (app running)",
                                                   "tile set to its own icon (app running)"}));

  // It ends while still listed as running: the stored look at once.
  host_.post(true, ours_ended);
  EXPECT_EQ(tile_.shown.back(), "paper-clear");
  EXPECT_EQ(log_.take(), std::vector<std::string>{"tile set to paper-clear (app closed)"});

  // A listed application that has terminated does not count as running.
  host_.running = {{kIdentifier, true}};
  store(R"({"icon":"slate","iconStyle":"frosted"})");
  host_.post(false, changed);
  EXPECT_EQ(tile_.shown.back(), "slate-frosted");
  // Five displays in all: the first drawing, the own launch, the change while running, the end and
  // this change; other_launched drew nothing.
  EXPECT_EQ(tile_.shown.size(), 5u);
}

// The default look draws the glintmere-solid image only when a launch-icon file exists, whatever
// its content, even an empty one. Without that marker the tile keeps the program's own icon, and
// the array form counts as the default look.
TEST_F(PlugIn, TheDefaultLookShowsTheEmbeddedDefaultOnlyWithALaunchIcon) {
  struct Case {
    const char* what;
    std::optional<std::string> appearance;
    std::optional<std::string> launch_icon;
    std::string drawn;
    std::vector<std::string> log;
  };
  // Only a missing file is logged as unread; broken JSON is read, and nothing is logged about
  // reading it.
  const std::string missing = "appearance.json not read: The file \u201cappearance.json\u201d couldn\u2019t be opened "
                              "because there is no such file.";
  const Case cases[] = {
      {"default look, no marker", R"({"icon":"glintmere","iconStyle":"solid"})", std::nullopt, "",
       {"tile set to its own icon (app closed)"}},
      {"default look, marker", R"({"icon":"glintmere","iconStyle":"solid"})", "custom", "glintmere-solid",
       {"tile set to glintmere-solid (app closed)"}},
      {"default look, empty marker", R"({"icon":"glintmere"})", "", "glintmere-solid",
       {"tile set to glintmere-solid (app closed)"}},
      {"array form, marker", R"(["moss","clear","off"])", "custom", "glintmere-solid",
       {"tile set to glintmere-solid (app closed)"}},
      {"no file", std::nullopt, std::nullopt, "", {missing, "tile set to its own icon (app closed)"}},
      {"no file, marker", std::nullopt, "x", "glintmere-solid", {missing, "tile set to glintmere-solid (app closed)"}},
      {"a look ignores the marker", R"({"icon":"moss","iconStyle":"clear"})", "custom", "moss-clear",
       {"tile set to moss-clear (app closed)"}},
      {"broken JSON", "{\"icon\":", std::nullopt, "", {"tile set to its own icon (app closed)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ignored;
    // Removing the config folder drops both files left by the previous case.
    fs::remove_all(config_, ignored);
    if (c.appearance) store(*c.appearance);
    if (c.launch_icon) write_file(config_ / "launch-icon", *c.launch_icon);
    GlintmereDockTilePlugIn& plugin = make();
    log_.take();
    // The shown list is cleared after make() so each case compares only its own first drawing.
    tile_.shown.clear();
    plugin.set_dock_tile(&tile_);
    EXPECT_EQ(tile_.shown, std::vector<std::string>{c.drawn});
    EXPECT_EQ(log_.take(), c.log);
    plugin.set_dock_tile(nullptr);
  }
}

// The log still names moss-frosted while the content stays empty, so the log alone does not prove
// that an image was drawn.
TEST_F(PlugIn, AMissingOrBrokenImageLeavesTheProgramsIconButNamesTheLook) {
  store(R"({"icon":"moss","iconStyle":"frosted"})");
  fs::remove(plugin_ / "Contents" / "Resources" / "moss-frosted.png");
  GlintmereDockTilePlugIn& plugin = make();
  log_.take();
  plugin.set_dock_tile(&tile_);
  EXPECT_EQ(tile_.shown, std::vector<std::string>{""});
  EXPECT_EQ(log_.take(), std::vector<std::string>{"tile set to moss-frosted (app closed)"});

  // Content that is not a decodable image behaves like a missing file after refresh.
  write_file(plugin_ / "Contents" / "Resources" / "moss-frosted.png", "\x89PNG\r\n\x1a\n not really");
  plugin.refresh();
  EXPECT_EQ(tile_.shown.back(), "");
  EXPECT_EQ(log_.take(), std::vector<std::string>{"tile set to moss-frosted (app closed)"});
}

// A settings file far larger than any the program writes, sparse or endless, is unreadable: the
// Dock's process never takes it into memory, and the tile shows what it shows without a file.
TEST_F(PlugIn, ASettingsFileTooLargeIsUnreadable) {
  const std::string too_large =
      "appearance.json not read: The file \u201cappearance.json\u201d couldn\u2019t be opened: File too large";
  // For each kind, the file holds a look, moss-clear, that would show if it were read. With the
  // launch-icon marker present, glintmere-solid shows that the file was treated as missing
  // instead.
  for (testing::TooLarge kind : testing::kEveryTooLarge) {
    SCOPED_TRACE(testing::describe(kind));
    std::error_code ignored;
    fs::remove_all(config_, ignored);
    ASSERT_TRUE(testing::make_too_large(kind, config_ / "appearance.json", R"({"icon":"moss","iconStyle":"clear"})",
                                        64 * 1024));
    write_file(config_ / "launch-icon", "custom");
    GlintmereDockTilePlugIn& plugin = make();
    log_.take();
    tile_.shown.clear();
    plugin.set_dock_tile(&tile_);
    EXPECT_EQ(tile_.shown, std::vector<std::string>{"glintmere-solid"});
    EXPECT_EQ(log_.take(), (std::vector<std::string>{too_large, "tile set to glintmere-solid (app closed)"}));
    plugin.set_dock_tile(nullptr);
  }
  // The application's Info.plist likewise: no identifier, so no paths.
  ASSERT_TRUE(testing::make_too_large(testing::TooLarge::SparseTerabyte, app_ / "Contents" / "Info.plist",
                                      info_plist(kIdentifier), 1024 * 1024));
  EXPECT_EQ(make().app_identifier(), std::nullopt);
}

// Without the password home there is no appearance path and no appearance observer, which leaves
// only the two workspace observers.
TEST_F(PlugIn, WithoutAPasswordHomeNoPathsAndNoDistributedObserver) {
  plugin_instance_ = std::make_unique<GlintmereDockTilePlugIn>(
      host_, PlugInPlaces{plugin_, std::nullopt, "testdock", std::nullopt});
  EXPECT_EQ(plugin_instance_->app_identifier(), kIdentifier);
  EXPECT_EQ(plugin_instance_->appearance_file(), std::nullopt);
  plugin_instance_->set_dock_tile(&tile_);
  ASSERT_EQ(host_.observers.size(), 2u);  // launch and terminate only
  EXPECT_TRUE(host_.observers[0].workspace);
  // The tile shows the program's own icon because there is nothing to read.
  EXPECT_EQ(tile_.shown, std::vector<std::string>{""});
}

TEST_F(PlugIn, TheTablesAreTheProgramsTables) {
  // The program's look images are named from its tables; the plug-in must name the same fifteen.
  std::vector<std::string> names;
  // The names are the product of kIcons and kStyles. Each must exist, and the folder must hold
  // exactly 15 files, so none is missing or extra.
  for (const auto icon : kIcons)
    for (const auto style : kStyles) names.push_back(std::string(icon) + "-" + std::string(style));
  for (const std::string& name : names) EXPECT_TRUE(fs::exists(kLooks / (name + ".png"))) << name;
  EXPECT_EQ(std::distance(fs::directory_iterator(kLooks), fs::directory_iterator{}), 15);
}

#ifdef GLINTMERE_TEST_PLUGIN_BUNDLE
// The built module, loaded from a copy of its bundle inside a private application bundle, as the dock
// host loads it. Its identifier is this run's own, so the files it reads in the password database's
// home folder are never there: it draws the program's own icon and reads nothing else.
TEST_F(PlugIn, TheBuiltModuleLoadsAndServesATile) {
  // The identifier is unique per run, taken from the temporary folder's name, so no real
  // appearance file under the password home can match.
  const std::string identifier = "com.glintmere.desktop.test-" + fs::path(root_).filename().string();
  write_file(app_ / "Contents" / "Info.plist", info_plist(identifier));
  fs::remove_all(plugin_);
  fs::copy(GLINTMERE_TEST_PLUGIN_BUNDLE, plugin_, fs::copy_options::recursive);
  // dock_tile_plugin_of must find the copied bundle through the application's Info.plist.
  ASSERT_EQ(platform::dock_tile_plugin_of(app_), plugin_);

  auto loaded = platform::load_dock_tile_plugin(plugin_, host_);
  ASSERT_TRUE(loaded.has_value()) << loaded.error();
  // Loading logs exactly one line; its home varies, so only the line's shape is checked.
  const auto lines = log_.take();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("loaded in ")) << lines[0];
  EXPECT_NE(lines[0].find(" for " + identifier + ", reading /"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("/Library/Application Support/" + identifier + "/appearance.json (home "), std::string::npos)
      << lines[0];

  loaded->instance->set_dock_tile(&tile_);
  EXPECT_EQ(host_.observers.size(), 3u);
  EXPECT_EQ(tile_.shown, std::vector<std::string>{""});
  auto drawn = log_.take();
  ASSERT_EQ(drawn.size(), 2u);
  EXPECT_TRUE(drawn[0].starts_with("appearance.json not read: ")) << drawn[0];
  EXPECT_EQ(drawn[1], "tile set to its own icon (app closed)");

  // Marks the program as running, so the launch notification keeps its own icon.
  host_.running = {{identifier, false}};
  host_.post(true, Notification{platform::kWorkspaceDidLaunchApplication, RunningApplication{identifier, false}});
  EXPECT_EQ(log_.take(), std::vector<std::string>{"tile set to its own icon (app running)"});
  loaded->instance->set_dock_tile(nullptr);
  EXPECT_TRUE(host_.observers.empty());
}

// Each broken Info.plist must be refused with an error that contains the table's substring for its
// cause.
TEST_F(PlugIn, BrokenBundlesAreRefusedWithAReason) {
  struct Case {
    const char* what;
    std::string plist;
    const char* error_part;
  };
  const Case cases[] = {
      {"no Info.plist", "", "Info.plist"},
      {"no executable", R"(<plist><dict><key>NSPrincipalClass</key><string>GlintmereDockTilePlugIn</string></dict></plist>)",
       "names no executable"},
      {"an executable with a path",
       R"(<plist><dict><key>CFBundleExecutable</key><string>../x</string><key>NSPrincipalClass</key><string>A</string></dict></plist>)",
       "names no executable"},
      {"a missing module",
       R"(<plist><dict><key>CFBundleExecutable</key><string>Nothing</string><key>NSPrincipalClass</key><string>A</string></dict></plist>)",
       "cannot load"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // An empty plist in the table means no file at all.
    fs::remove(plugin_ / "Contents" / "Info.plist");
    if (!c.plist.empty()) write_file(plugin_ / "Contents" / "Info.plist", c.plist);
    auto loaded = platform::load_dock_tile_plugin(plugin_, host_);
    ASSERT_FALSE(loaded.has_value());
    EXPECT_NE(loaded.error().find(c.error_part), std::string::npos) << loaded.error();
  }
  // A module whose principal class has no factory.
  fs::copy(GLINTMERE_TEST_PLUGIN_BUNDLE, plugin_, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  // With the built module in place but SomethingElse as the principal class, loading must fail and
  // name the SomethingElse_new factory it looked for.
  write_file(plugin_ / "Contents" / "Info.plist",
             R"(<plist><dict><key>CFBundleExecutable</key><string>GlintmereDockTilePlugIn</string>)"
             R"(<key>NSPrincipalClass</key><string>SomethingElse</string></dict></plist>)");
  auto loaded = platform::load_dock_tile_plugin(plugin_, host_);
  ASSERT_FALSE(loaded.has_value());
  EXPECT_NE(loaded.error().find("has no SomethingElse_new"), std::string::npos) << loaded.error();
}
#endif

}  // namespace
}  // namespace glintmere::docktile
