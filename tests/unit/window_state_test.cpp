// The window-state store's file and its rules: what is saved for which window, what is restored, and
// that no file on disk can stop the program.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "shell/window_state/window_fit.hpp"
#include "shell/window_state/window_state_file.hpp"
#include "shell/window_state/window_state_store.hpp"
#include "too_large_file.hpp"

namespace glintmere::shell {
namespace {

WindowState full_state() {
  WindowState state;
  state.size = WindowState::Size{1280, 820};
  state.position = WindowState::Position{-40, 25};
  state.maximized = false;
  state.visible = true;
  state.decorated = true;
  state.fullscreen = false;
  return state;
}

TEST(WindowStateFile, WritesOnlyTheFieldsThatHoldValues) {
  WindowStates states;
  states["main"] = full_state();
  WindowState partial;
  partial.maximized = true;
  states["popup-1"] = partial;
  EXPECT_EQ(write_window_states(states),
            R"({"main":{"width":1280,"height":820,"x":-40,"y":25,"maximized":false,"visible":true,)"
            R"("decorated":true,"fullscreen":false},"popup-1":{"maximized":true}})");
  EXPECT_EQ(write_window_states({}), "{}");
}

TEST(WindowStateFile, ReadsBackWhatItWrote) {
  WindowStates states;
  states["main"] = full_state();
  states["odd \"label\"\n"] = WindowState{};
  auto read = read_window_states(write_window_states(states));
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(*read, states);
}

TEST(WindowStateFile, RefusesWhatItDidNotWrite) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"[]", "invalid type: sequence, expected a map"},
      {R"({"main":{"width":10}})", "window `main`: width and height go together"},
      {R"({"main":{"y":10}})", "window `main`: x and y go together"},
      {R"({"main":{"width":-1,"height":5}})",
       "window `main`: invalid value: integer `-1`, expected an integer from 0 to 4294967295"},
      {R"({"main":{"x":2147483648,"y":0}})",
       "window `main`: invalid value: integer `2147483648`, expected an integer from -2147483648 to 2147483647"},
      {R"({"main":{"maximized":1}})", "window `main`: invalid type: integer `1`, expected a boolean"},
      {R"({"main":{"width":1.5,"height":2}})",
       "window `main`: invalid type: floating point `1.5`, expected an integer from 0 to 4294967295"},
      {R"({"main":{"monitor":"HDMI-1"}})", "window `main`: unknown field `monitor`"},
      {R"({"main":true})", "window `main`: invalid type: boolean `true`, expected struct WindowState"},
  };
  for (const auto& [text, error] : cases) {
    auto read = read_window_states(text);
    ASSERT_FALSE(read.has_value()) << text;
    EXPECT_EQ(read.error(), error) << text;
  }
  EXPECT_FALSE(read_window_states(R"({"main":{},"main":{}})").has_value());
  EXPECT_FALSE(read_window_states(R"({"main":{}} x)").has_value());
}

TEST(WindowFit, ASavedSizeComesWithinTheLargestWorkArea) {
  using Size = WindowState::Size;
  const WorkArea laptop{0, 0, 1440, 860};
  const WorkArea wide{1440, 0, 2560, 1400};
  const WorkArea tall{0, 900, 1080, 1880};  // fewer pixels than the wide one, though taller
  struct Case {
    Size saved;
    std::vector<WorkArea> areas;
    Size restored;
  } cases[] = {
      {{20000, 20000}, {laptop}, {1440, 860}},
      {{20000, 20000}, {laptop, wide}, {2560, 1400}},
      {{20000, 20000}, {laptop, wide, tall}, {2560, 1400}},
      {{1280, 820}, {laptop}, {1280, 820}},  // fits: unchanged
      {{1600, 700}, {laptop}, {1440, 700}},  // each side on its own
      {{1440, 860}, {laptop}, {1440, 860}},
      {{4294967295u, 4294967295u}, {laptop}, {1440, 860}},
      {{20000, 20000}, {}, {20000, 20000}},  // no screen known: left as saved
      {{20000, 20000}, {WorkArea{0, 0, 0, 0}, laptop}, {1440, 860}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fit_window_size(c.saved, c.areas), c.restored) << c.saved.width << "x" << c.saved.height << " on "
                                                             << c.areas.size() << " areas";
  }
}

class WindowStateStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("glintmere-window-state-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  static WindowStateOptions main_only(unsigned flags) {
    WindowStateOptions options;
    options.flags = flags;
    options.filter = [](std::string_view label) { return label == "main"; };
    return options;
  }

  std::string file_text() const {
    std::ifstream in(folder_ / ".window-state.json");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  void write_file(const std::string& text) const {
    std::filesystem::create_directories(folder_);
    std::ofstream(folder_ / ".window-state.json") << text;
  }

  std::filesystem::path folder_;
};

constexpr unsigned kAllButVisible = kStateSize | kStatePosition | kStateMaximized | kStateDecorations | kStateFullscreen;

TEST_F(WindowStateStoreTest, SavesTrackedWindowsWithoutTheFlagsThatAreOff) {
  auto store = open_window_state_store(main_only(kAllButVisible), folder_);
  EXPECT_EQ(store->file(), folder_ / ".window-state.json");
  EXPECT_TRUE(store->record("main", full_state()));
  EXPECT_FALSE(store->record("main", full_state())) << "the same state again changes nothing";
  EXPECT_FALSE(store->record("popup-1", full_state())) << "popups are not tracked";
  ASSERT_TRUE(store->save().has_value());
  EXPECT_EQ(file_text(),
            R"({"main":{"width":1280,"height":820,"x":-40,"y":25,"maximized":false,"decorated":true,"fullscreen":false}})");
  EXPECT_FALSE(std::filesystem::exists(folder_ / ".window-state.json.tmp"));
}

TEST_F(WindowStateStoreTest, RestoresWhatWasSavedInAnEarlierRun) {
  {
    auto store = open_window_state_store(main_only(kAllButVisible), folder_);
    WindowState hidden = full_state();
    hidden.visible = false;
    store->record("main", hidden);
    ASSERT_TRUE(store->save().has_value());
  }
  auto store = open_window_state_store(main_only(kAllButVisible), folder_);
  auto saved = store->saved("main");
  ASSERT_TRUE(saved.has_value());
  WindowState expected = full_state();
  expected.visible.reset();  // visibility is neither saved nor restored without its flag
  EXPECT_EQ(*saved, expected);
  EXPECT_FALSE(store->saved("popup-1").has_value());
}

TEST_F(WindowStateStoreTest, AMaximizedWindowKeepsItsLastNormalGeometry) {
  auto store = open_window_state_store(main_only(kAllButVisible), folder_);
  store->record("main", full_state());
  WindowState maximized;
  maximized.maximized = true;
  maximized.fullscreen = false;
  maximized.decorated = true;
  EXPECT_TRUE(store->record("main", maximized));
  auto saved = store->saved("main");
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(saved->size, (WindowState::Size{1280, 820}));
  EXPECT_EQ(saved->position, (WindowState::Position{-40, 25}));
  EXPECT_EQ(saved->maximized, true);
}

TEST_F(WindowStateStoreTest, ACorruptOrForeignFileIsIgnoredAndReplaced) {
  for (const char* text : {"{not json", R"({"main":{"width":"wide","height":1}})", "\xff\xfe", R"([1,2,3])"}) {
    write_file(text);
    auto store = open_window_state_store(main_only(kAllButVisible), folder_);
    EXPECT_FALSE(store->saved("main").has_value()) << text;
    store->record("main", full_state());
    ASSERT_TRUE(store->save().has_value());
    auto reread = read_window_states(file_text());
    ASSERT_TRUE(reread.has_value()) << text;
    EXPECT_EQ(reread->size(), 1u);
  }
}

// A file far larger than any the store writes, sparse or endless, holds no saved state; it is not
// read into memory.
TEST_F(WindowStateStoreTest, AFileTooLargeIsNoSavedState) {
  const std::filesystem::path file = folder_ / ".window-state.json";
  for (testing::TooLarge kind : testing::kEveryTooLarge) {
    SCOPED_TRACE(testing::describe(kind));
    std::filesystem::remove_all(folder_);
    ASSERT_TRUE(testing::make_too_large(kind, file, R"({"main":{"width":900,"height":640}})", 1024 * 1024));
    EXPECT_FALSE(open_window_state_store(main_only(kAllButVisible), folder_)->saved("main").has_value());
  }
  // The next save puts the store's own file in the place of a sparse one.
  ASSERT_TRUE(testing::make_too_large(testing::TooLarge::SparseTerabyte, file, "{}", 1024 * 1024));
  auto store = open_window_state_store(main_only(kAllButVisible), folder_);
  store->record("main", full_state());
  ASSERT_TRUE(store->save().has_value());
  EXPECT_LT(std::filesystem::file_size(file), 200u);
}

// A state file kept elsewhere through a link is saved there, and the link stays.
TEST_F(WindowStateStoreTest, ALinkedFileStaysALink) {
  const std::filesystem::path file = folder_ / ".window-state.json";
  std::filesystem::create_directories(folder_ / "dotfiles");
  std::filesystem::create_symlink("dotfiles/window-state.json", file);
  auto store = open_window_state_store(main_only(kAllButVisible), folder_);
  store->record("main", full_state());
  ASSERT_TRUE(store->save().has_value());
  EXPECT_TRUE(std::filesystem::is_symlink(file));
  auto reread = read_window_states(file_text());
  ASSERT_TRUE(reread.has_value());
  EXPECT_EQ(reread->at("main").size, (WindowState::Size{1280, 820}));
  EXPECT_TRUE(open_window_state_store(main_only(kAllButVisible), folder_)->saved("main").has_value());
}

TEST_F(WindowStateStoreTest, WithoutAFilterEveryWindowIsTracked) {
  WindowStateOptions options;
  WindowStateStore store(options, folder_ / "state.json");
  EXPECT_TRUE(store.tracks("popup-7"));
  EXPECT_TRUE(store.record("popup-7", full_state()));
  EXPECT_EQ(store.saved("popup-7"), full_state());
}

TEST_F(WindowStateStoreTest, ASaveThatCannotWriteIsAnError) {
  // A file where the folder should be: the folder cannot be made.
  std::filesystem::create_directories(folder_);
  std::ofstream(folder_ / "blocker") << "x";
  auto store = open_window_state_store(main_only(kAllButVisible), folder_ / "blocker");
  store->record("main", full_state());
  auto saved = store->save();
  ASSERT_FALSE(saved.has_value());
  EXPECT_NE(saved.error().find("cannot create"), std::string::npos) << saved.error();
}

}  // namespace
}  // namespace glintmere::shell
