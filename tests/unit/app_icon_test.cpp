// The icon thread against a double of the system: the bundle is a real folder in a private HOME and
// the workspace writes a real "Icon\r" there (or refuses), while the distributed notifications and
// the application's icon image are recorded. HOME is private (private_home.cpp).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/workspace_icon.hpp"
#include "shell/testing/test_backend.hpp"
#include "src/appearance/app_icon.hpp"
#include "src/appearance/icon_update.hpp"
#include "src/appearance/look_images.hpp"
#include "src/appearance/spawn_icon_update.hpp"
#include "src/appearance/stored.hpp"
#include "tools/png_rgba/png_rgba.hpp"

namespace glintmere {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

fs::path home() { return fs::path(std::getenv("HOME")); }
fs::path config_folder() { return home() / "Library" / "Application Support" / "com.glintmere.desktop"; }
fs::path launch_marker() { return config_folder() / "launch-icon"; }
fs::path bundle_marker() { return config_folder() / "bundle-icon"; }

std::optional<std::string> file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

Bytes pixels_of(std::span<const std::uint8_t> png) {
  auto image = tools::decode_png_rgba(png);
  return image ? image->rgba : Bytes{};
}

// What the double saw. The workspace is the real one unless it is told to refuse.
struct SystemCalls {
  std::mutex lock;
  fs::path bundle;
  bool refuse = false;
  std::vector<std::string> notifications;
  std::vector<std::optional<Bytes>> dock_images;  // PNG bytes handed to the application icon
  std::vector<bool> set_icon_calls;               // true: an image; false: nil
  std::size_t notification_count() {
    std::lock_guard guard(lock);
    return notifications.size();
  }
  std::size_t dock_image_count() {
    std::lock_guard guard(lock);
    return dock_images.size();
  }
  std::size_t set_icon_count() {
    std::lock_guard guard(lock);
    return set_icon_calls.size();
  }
};

IconSystem double_system(std::shared_ptr<SystemCalls> calls) {
  IconSystem system;
  system.main_bundle_path = [calls]() -> std::optional<fs::path> {
    std::lock_guard guard(calls->lock);
    if (calls->bundle.empty()) return std::nullopt;
    return calls->bundle;
  };
  system.set_icon_for_file = [calls](const platform::extension::Image& image, const fs::path& file) {
    {
      std::lock_guard guard(calls->lock);
      calls->set_icon_calls.push_back(image != nullptr);
      if (calls->refuse) return false;
    }
    return platform::set_icon_for_file(image, file);
  };
  system.post_distributed_notification = [calls](std::string_view name) {
    std::lock_guard guard(calls->lock);
    calls->notifications.emplace_back(name);
  };
  system.set_application_icon_image = [calls](std::optional<std::span<const std::uint8_t>> png) {
    std::lock_guard guard(calls->lock);
    calls->dock_images.push_back(png ? std::optional(Bytes(png->begin(), png->end())) : std::nullopt);
  };
  return system;
}

std::optional<Bytes> embedded(std::string_view icon, std::string_view style) {
  auto png = embedded_icon(icon, style);
  if (!png) return std::nullopt;
  return Bytes(png->begin(), png->end());
}

class AppIcon : public ::testing::Test {
 protected:
  void SetUp() override {
    std::error_code ignored;
    fs::remove_all(home() / "Library", ignored);
    fs::remove_all(home() / "Applications", ignored);
    calls_->bundle = home() / "Applications" / "Glintmere.app";
    fs::create_directories(calls_->bundle / "Contents");
    // The configuration folder exists once a look was saved; the icon thread never makes it for
    // "bundle-icon".
    fs::create_directories(config_folder());
    make_app();
  }

  void make_app() {
    auto builder = shell::testing::test_builder(&backend_);
    builder.manage<IconSystem>(double_system(calls_));
    auto built = builder.build(shell::testing::test_context());
    ASSERT_TRUE(built.has_value()) << built.error();
    app_.emplace(std::move(*built));
  }

  // Every icon thread a test started has ended before the next test's files are set up.
  void TearDown() override { EXPECT_TRUE(wait_for_icon_threads(std::chrono::seconds(60))); }

  shell::AppHandle handle() const { return app_->handle(); }

  void store(const Appearance& look) {
    Stored& stored = stored_appearance(handle());
    std::lock_guard guard(stored.appearance_lock);
    stored.record = look;
  }

  // One icon thread's work for the stored look, run here so that its effects can be read at once.
  void apply(const Appearance& look) {
    store(look);
    apply_app_icon(handle(), look);
  }

  fs::path custom_icon() const { return calls_->bundle / platform::kCustomIconFile; }

  // The look the bundle's "Icon\r" shows, by its pixels; "" when there is none, "?" for another image.
  std::string bundle_look() const {
    auto icon = tools::read_png_rgba(custom_icon());
    if (!icon) return "";
    for (const LookImage& look : look_images)
      if (pixels_of(look.png) == icon->rgba) return std::string(look.name);
    return "?";
  }

  shell::testing::TestBackend* backend_ = nullptr;
  std::optional<shell::App> app_;
  std::shared_ptr<SystemCalls> calls_ = std::make_shared<SystemCalls>();
};

const Appearance kDefault{"glintmere", "solid", "off"};
const Appearance kMidnightFrosted{"midnight", "frosted", "subtle"};
const Appearance kMossClear{"moss", "clear", "off"};

TEST(EmbeddedIcon, FifteenLooksByExactNameEachA512RgbaPng) {
  int found = 0;
  for (const std::string_view icon : kAppIcons)
    for (const std::string_view style : kIconStyles) {
      SCOPED_TRACE(std::string(icon) + "-" + std::string(style));
      auto png = embedded_icon(icon, style);
      ASSERT_TRUE(png.has_value());
      auto image = tools::decode_png_rgba(*png);
      ASSERT_TRUE(image.has_value()) << image.error();
      EXPECT_EQ(image->width, 512);
      EXPECT_EQ(image->height, 512);
      // Colour type 6 (RGBA), 8 bits: IHDR's bytes 24 and 25.
      ASSERT_GT(png->size(), 26u);
      EXPECT_EQ((*png)[24], 8);
      EXPECT_EQ((*png)[25], 6);
      ++found;
    }
  EXPECT_EQ(found, 15);

  const std::pair<std::string_view, std::string_view> not_looks[] = {
      {"Midnight", "frosted"}, {"midnight", "Frosted"}, {"midnight ", "frosted"}, {"midnight-frosted", ""},
      {"", ""},  {"midnight", "off"}, {"glintmere", "solid\n"}, {"midnight-", "frosted"}};
  for (const auto& [icon, style] : not_looks)
    EXPECT_FALSE(embedded_icon(icon, style).has_value()) << "'" << icon << "' '" << style << "'";
  // The name is icon, hyphen, style, whatever the split.
  EXPECT_EQ(embedded_icon("midnight-", "frosted"), std::nullopt);
  EXPECT_TRUE(embedded_icon("midnight", "frosted").has_value());
}

// The 512 image averaged over each 2 x 2 block, alpha-weighted: what the 256 window icon shows.
Bytes halved(const tools::RgbaImage& image) {
  Bytes out;
  const auto at = [&](int x, int y) { return (static_cast<std::size_t>(y) * 512 + static_cast<std::size_t>(x)) * 4; };
  for (int y = 0; y < 512; y += 2)
    for (int x = 0; x < 512; x += 2) {
      const std::size_t p[] = {at(x, y), at(x + 1, y), at(x, y + 1), at(x + 1, y + 1)};
      int alpha = 0;
      for (const std::size_t i : p) alpha += image.rgba[i + 3];
      for (int c = 0; c < 3; ++c) {
        int sum = 0;
        for (const std::size_t i : p) sum += image.rgba[i + c] * image.rgba[i + 3];
        out.push_back(static_cast<std::uint8_t>(alpha == 0 ? 0 : (sum + alpha / 2) / alpha));
      }
      out.push_back(static_cast<std::uint8_t>((alpha + 2) / 4));
    }
  return out;
}

// Mean difference per channel where either image is visible.
double difference(const Bytes& a, const Bytes& b) {
  double total = 0;
  std::size_t count = 0;
  for (std::size_t i = 0; i + 3 < a.size() && i + 3 < b.size(); i += 4) {
    if (a[i + 3] < 16 && b[i + 3] < 16) continue;
    for (int c = 0; c < 4; ++c) total += std::abs(int{a[i + c]} - int{b[i + c]});
    count += 4;
  }
  return count == 0 ? 0 : total / static_cast<double>(count);
}

TEST(EmbeddedIcon, EachLookCarriesItsLargestWindowIconScaledFromIt) {
  std::vector<Bytes> halves;
  for (const LookImage& look : look_images) {
    auto large = tools::decode_png_rgba(look.png);
    ASSERT_TRUE(large.has_value()) << look.name;
    halves.push_back(halved(*large));
  }
  for (std::size_t n = 0; n < look_images.size(); ++n) {
    const LookImage& look = look_images[n];
    SCOPED_TRACE(std::string(look.name));
    // The largest the X server takes in one request; the program makes the smaller ones from it.
    const auto sizes = window_icon_sizes(look.png);
    ASSERT_EQ(sizes.size(), 1u);
    // The 256 one is this look, not another: close to the large image halved, far from the others.
    auto window = tools::decode_png_rgba(sizes[0]);
    ASSERT_TRUE(window.has_value()) << window.error();
    ASSERT_EQ(window->width, 256);
    ASSERT_EQ(window->height, 256);
    EXPECT_LT(difference(window->rgba, halves[n]), 2.0);
    for (std::size_t other = 0; other < look_images.size(); ++other) {
      if (other == n) continue;
      EXPECT_GT(difference(window->rgba, halves[other]), 4.0) << look_images[other].name;
    }
  }
  // Only the compiled-in bytes themselves carry sizes: equal bytes elsewhere, or other data, do not.
  const Bytes copy(look_images[3].png.begin(), look_images[3].png.end());
  EXPECT_TRUE(window_icon_sizes(copy).empty());
  EXPECT_TRUE(window_icon_sizes(look_images[3].png.first(100)).empty());
  EXPECT_TRUE(window_icon_sizes({}).empty());
}

TEST(EmbeddedIcon, LooksDifferFromEachOther) {
  std::vector<Bytes> pixels;
  for (const LookImage& look : look_images) pixels.push_back(pixels_of(look.png));
  for (std::size_t a = 0; a < look_images.size(); ++a)
    for (std::size_t b = a + 1; b < look_images.size(); ++b)
      EXPECT_NE(pixels[a], pixels[b]) << look_images[a].name << " and " << look_images[b].name;
}

TEST_F(AppIcon, TheWorkspaceRefusesWhatIsNotAFolder) {
  auto image = platform::extension::image_with_data(*embedded_icon("moss", "solid"));
  ASSERT_TRUE(image.has_value());
  const fs::path file = home() / "Applications" / "plain-file.app";
  write_file(file, "not a bundle");
  EXPECT_FALSE(platform::set_icon_for_file(*image, file));
  EXPECT_FALSE(platform::set_icon_for_file(*image, home() / "Applications" / "missing.app"));
  EXPECT_FALSE(platform::set_icon_for_file(nullptr, file));
  // A folder without a custom icon has nothing to remove: that is success.
  EXPECT_TRUE(platform::set_icon_for_file(nullptr, calls_->bundle));
  EXPECT_TRUE(platform::set_icon_for_file(*image, calls_->bundle));
  EXPECT_EQ(bundle_look(), "moss-solid");
  EXPECT_FALSE(fs::exists(calls_->bundle / "Icon\r.tmp"));
}

TEST_F(AppIcon, FirstRunWithTheDefaultLookTouchesNoFile) {
  apply(kDefault);
  EXPECT_EQ(calls_->notifications, std::vector<std::string>{"com.glintmere.desktop.appearance-changed"});
  ASSERT_EQ(calls_->dock_images.size(), 1u);
  EXPECT_EQ(calls_->dock_images[0], std::nullopt);  // the bundle's own icon
  EXPECT_TRUE(calls_->set_icon_calls.empty());
  EXPECT_FALSE(fs::exists(launch_marker()));
  EXPECT_FALSE(fs::exists(bundle_marker()));
  EXPECT_FALSE(fs::exists(custom_icon()));
}

TEST_F(AppIcon, ALookPutsItsImageOnTheDockAndTheBundle) {
  apply(kMidnightFrosted);
  EXPECT_EQ(calls_->notifications.size(), 1u);
  ASSERT_EQ(calls_->dock_images.size(), 1u);
  EXPECT_EQ(calls_->dock_images[0], embedded("midnight", "frosted"));
  EXPECT_EQ(calls_->set_icon_calls, std::vector<bool>{true});
  EXPECT_EQ(bundle_look(), "midnight-frosted");
  EXPECT_EQ(file_text(bundle_marker()), "midnight-frosted");
  // The bundle had no custom icon when the run began.
  EXPECT_FALSE(fs::exists(launch_marker()));

  // The same look again: the notification and the Dock image repeat, the bundle is left alone.
  apply(kMidnightFrosted);
  EXPECT_EQ(calls_->notifications.size(), 2u);
  EXPECT_EQ(calls_->dock_images.size(), 2u);
  EXPECT_EQ(calls_->set_icon_calls.size(), 1u);
}

TEST_F(AppIcon, TheMarkerDecidesWhetherTheBundleIsSetAgain) {
  struct Case {
    const char* what;
    std::optional<std::string> marker;
    bool icon_file;
    bool set_again;
  };
  const Case cases[] = {
      {"marker and icon agree", "midnight-frosted", true, false},
      {"marker with a line feed", "midnight-frosted\n", true, false},
      {"marker with white space around", " \t midnight-frosted\r\n", true, false},
      {"marker of another look", "moss-clear", true, true},
      {"marker differing in case", "Midnight-frosted", true, true},
      {"Icon\\r removed by hand", "midnight-frosted", false, true},
      {"no marker", std::nullopt, true, true},
      {"marker not UTF-8", std::string("midnight-frosted\xff"), true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ignored;
    fs::remove(bundle_marker(), ignored);
    // The bundle shows some earlier custom icon (moss-clear's), or none.
    fs::remove(custom_icon(), ignored);
    if (c.icon_file) {
      auto png = embedded_icon("moss", "clear");
      write_file(custom_icon(), std::string(png->begin(), png->end()));
    }
    if (c.marker) write_file(bundle_marker(), *c.marker);
    calls_->set_icon_calls.clear();

    apply(kMidnightFrosted);
    EXPECT_EQ(calls_->set_icon_calls.size(), c.set_again ? 1u : 0u);
    if (c.set_again) {
      EXPECT_EQ(bundle_look(), "midnight-frosted");
      EXPECT_EQ(file_text(bundle_marker()), "midnight-frosted");
    } else {
      EXPECT_EQ(file_text(bundle_marker()), c.marker);  // left as it was
    }
  }
}

TEST_F(AppIcon, BackToTheDefaultWithALaunchIconShowsTheEmbeddedDefault) {
  // The bundle had a custom icon when the run began.
  auto png = embedded_icon("moss", "clear");
  write_file(custom_icon(), std::string(png->begin(), png->end()));
  write_file(bundle_marker(), "moss-clear");

  apply(kDefault);
  EXPECT_EQ(file_text(launch_marker()), "custom");
  ASSERT_EQ(calls_->dock_images.size(), 1u);
  EXPECT_EQ(calls_->dock_images[0], embedded("glintmere", "solid"));
  EXPECT_EQ(calls_->set_icon_calls, std::vector<bool>{false});  // nil: the bundle's own icon
  EXPECT_FALSE(fs::exists(custom_icon()));
  EXPECT_FALSE(fs::exists(bundle_marker()));

  // The flag is the run's: "launch-icon" is not rewritten although the bundle has no custom icon now.
  apply(kDefault);
  EXPECT_EQ(calls_->dock_images.back(), embedded("glintmere", "solid"));
  EXPECT_EQ(file_text(launch_marker()), "custom");
  EXPECT_EQ(calls_->set_icon_calls.size(), 1u);
}

TEST_F(AppIcon, BackToTheDefaultWithoutALaunchIconShowsTheBundlesIcon) {
  write_file(launch_marker(), "custom");  // left by an earlier run
  apply(kMossClear);                      // first thread: no custom icon at launch
  EXPECT_FALSE(fs::exists(launch_marker()));
  EXPECT_EQ(bundle_look(), "moss-clear");

  apply(kDefault);
  EXPECT_EQ(calls_->dock_images.back(), std::nullopt);
  EXPECT_EQ(calls_->set_icon_calls, (std::vector<bool>{true, false}));
  EXPECT_FALSE(fs::exists(custom_icon()));
  EXPECT_FALSE(fs::exists(bundle_marker()));
}

TEST_F(AppIcon, ARefusedSetWritesOneLineAndKeepsTheMarker) {
  write_file(bundle_marker(), "moss-clear");
  calls_->refuse = true;
  ::testing::internal::CaptureStderr();
  apply(kMidnightFrosted);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "[glintmere] could not change the app's own icon at " + calls_->bundle.string() + "\n");
  EXPECT_EQ(file_text(bundle_marker()), "moss-clear");
  // The next thread tries again.
  calls_->refuse = false;
  apply(kMidnightFrosted);
  EXPECT_EQ(calls_->set_icon_calls.size(), 2u);
  EXPECT_EQ(file_text(bundle_marker()), "midnight-frosted");
}

TEST_F(AppIcon, OutsideAnAppBundleOnlyTheNotificationAndTheDockChange) {
  for (const char* bundle : {"", "Glintmere.appex", "Glintmere.APP", "Glintmere.app.d"}) {
    SCOPED_TRACE(bundle);
    calls_->bundle = bundle[0] ? home() / "Applications" / bundle : fs::path();
    if (!calls_->bundle.empty()) fs::create_directories(calls_->bundle);
    write_file(launch_marker(), "custom");
    calls_->notifications.clear();
    calls_->dock_images.clear();
    make_app();  // a new run: the launch-icon flag is computed anew
    apply(kMidnightFrosted);
    EXPECT_EQ(calls_->notifications.size(), 1u);
    ASSERT_EQ(calls_->dock_images.size(), 1u);
    EXPECT_EQ(calls_->dock_images[0], embedded("midnight", "frosted"));
    EXPECT_TRUE(calls_->set_icon_calls.empty());
    EXPECT_FALSE(fs::exists(bundle_marker()));
    EXPECT_FALSE(fs::exists(launch_marker()));
  }
}

TEST_F(AppIcon, WithoutAConfigurationFolderTheBundleIsSetEveryTime) {
  std::error_code ignored;
  fs::remove_all(home() / "Library", ignored);
  apply(kMidnightFrosted);
  apply(kMidnightFrosted);
  EXPECT_EQ(calls_->set_icon_calls, (std::vector<bool>{true, true}));
  EXPECT_EQ(bundle_look(), "midnight-frosted");
  EXPECT_FALSE(fs::exists(config_folder()));
}

TEST_F(AppIcon, TheDockImageIsTheThreadsOwnCopyTheBundleTheStoredLook) {
  // The thread was started for midnight-frosted, but the page has moved on to moss-clear.
  store(kMossClear);
  apply_app_icon(handle(), kMidnightFrosted);
  EXPECT_EQ(calls_->dock_images.back(), embedded("midnight", "frosted"));
  EXPECT_EQ(bundle_look(), "moss-clear");
  EXPECT_EQ(file_text(bundle_marker()), "moss-clear");
}

TEST_F(AppIcon, TwoOverlappingThreadsEndAtTheLatestLook) {
  // Each round starts the threads in the other order; whichever runs its bundle step last, both
  // read the stored look then, so the bundle ends at B.
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    const Appearance a = round % 3 == 0 ? kDefault : kMidnightFrosted;
    store(kMossClear);
    std::thread first([&] { apply_app_icon(handle(), round % 2 ? a : kMossClear); });
    std::thread second([&] { apply_app_icon(handle(), round % 2 ? kMossClear : a); });
    first.join();
    second.join();
    EXPECT_EQ(file_text(bundle_marker()), "moss-clear");
    EXPECT_EQ(bundle_look(), "moss-clear");
    // Put the bundle back on A for the next round.
    store(a);
    apply_app_icon(handle(), a);
  }
}

TEST_F(AppIcon, SetAppIconStartsAThreadThatAnnouncesTheNewLook) {
  ASSERT_TRUE(set_app_icon(handle(), "slate", "clear").has_value());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (calls_->notification_count() == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(calls_->notification_count(), 1u);
  // The Dock image was posted to the main thread, which runs it here.
  while ((calls_->dock_image_count() == 0 || calls_->set_icon_count() == 0) &&
         std::chrono::steady_clock::now() < deadline) {
    backend_->run_pending();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The thread's last act is the marker, after the icon; wait for it too so that nothing is left running.
  while (file_text(bundle_marker()) != "slate-clear" && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(file_text(bundle_marker()), "slate-clear");
  std::lock_guard guard(calls_->lock);
  ASSERT_EQ(calls_->dock_images.size(), 1u);
  EXPECT_EQ(calls_->dock_images[0], embedded("slate", "clear"));
}

TEST_F(AppIcon, TheDockImageIsSetOnlyOnTheMainThread) {
  std::thread([&] { set_dock_icon_image(handle(), embedded_icon("moss", "solid")); }).join();
  EXPECT_TRUE(calls_->dock_images.empty());
  set_dock_icon_image(handle(), embedded_icon("moss", "solid"));
  EXPECT_EQ(calls_->dock_images.size(), 1u);
}

}  // namespace
}  // namespace glintmere
