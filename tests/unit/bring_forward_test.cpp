// Bringing the program forward, and cutting texts to a number of characters.
#include <gtest/gtest.h>

#include "program_app_fixture.hpp"
#include "src/main/show_app.hpp"
#include "src/main/truncate_chars.hpp"

namespace glintmere {
namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;
using shell::WindowOp;
using testing::ProgramApp;

struct HiddenMain : ProgramApp {
  HiddenMain() {
    open_window("main", std::string(testing::kHosted) + "/inbox");
    (void)handle().get_window("main")->hide();
    (void)handle().hide();
    backend->windows.at("main").minimized = true;
    backend->windows.at("main").ops.clear();
  }
  const shell::testing::WindowRecord& main() const { return backend->windows.at("main"); }
};

TEST(ShowApp, ShowsTheAppThenUnminimizesShowsAndFocusesMain) {
  HiddenMain p;
  CaptureStderr();
  show_app(p.handle());
  EXPECT_EQ(GetCapturedStderr(), "");
  EXPECT_FALSE(p.backend->app_hidden);
  EXPECT_EQ(p.main().ops, (std::vector<WindowOp>{WindowOp::Unminimize, WindowOp::Show, WindowOp::Focus}));
  EXPECT_FALSE(p.main().minimized);
  EXPECT_TRUE(p.main().visible);
  EXPECT_TRUE(p.main().focused);
}

TEST(ShowApp, WhileAQuitIsUnderWayChangesNothing) {
  for (auto phase : {QuitPhase::AskedPage, QuitPhase::Exiting}) {
    HiddenMain p;
    p.set_phase(phase);
    p.backend->fail_show_app = "would have been written";
    CaptureStderr();
    show_app(p.handle());
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_TRUE(p.backend->app_hidden);
    EXPECT_TRUE(p.main().ops.empty());
    EXPECT_TRUE(p.main().minimized);
    EXPECT_FALSE(p.main().visible);
  }
}

TEST(ShowApp, AFailedAppShowIsWrittenAndMainStillComesForward) {
  HiddenMain p;
  p.backend->fail_show_app = "no display";
  CaptureStderr();
  show_app(p.handle());
  EXPECT_EQ(GetCapturedStderr(), "[glintmere] show app: no display\n");
  EXPECT_EQ(p.main().ops, (std::vector<WindowOp>{WindowOp::Unminimize, WindowOp::Show, WindowOp::Focus}));
  EXPECT_TRUE(p.main().visible);
}

TEST(ShowApp, EachWindowStepIsTriedEvenWhenAnEarlierOneFails) {
  HiddenMain p;
  p.backend->fail_op[WindowOp::Unminimize] = "cannot";
  p.backend->fail_op[WindowOp::Show] = "cannot";
  CaptureStderr();
  show_app(p.handle());
  EXPECT_EQ(GetCapturedStderr(), "") << "window failures are dropped without a line";
  EXPECT_EQ(p.main().ops, std::vector<WindowOp>{WindowOp::Focus});
}

TEST(ShowApp, WithoutWindowMainOnlyTheAppIsShown) {
  ProgramApp p;
  p.open_window("popup-1", "https://mail.example.com/x");
  (void)p.handle().hide();
  p.backend->windows.at("popup-1").ops.clear();
  show_app(p.handle());
  EXPECT_FALSE(p.backend->app_hidden);
  EXPECT_TRUE(p.backend->windows.at("popup-1").ops.empty());
}

TEST(TruncateChars, CountsCodePointsAndMarksTheCut) {
  struct Case {
    std::string text;
    std::size_t max;
    std::string expected;
  } cases[] = {
      {"", 1, ""},
      {"a", 1, "a"},
      {"ab", 1, "a\u2026"},
      {"abc", 3, "abc"},
      {"abcd", 3, "abc\u2026"},
      // Ten accented letters are twenty bytes but ten characters.
      {"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9", 10,
       "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"},
      {"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9", 9,
       "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u2026"},
      // A thumbs-up with a skin-tone modifier is two code points of four bytes each.
      {"\U0001F44D\U0001F3FD", 2, "\U0001F44D\U0001F3FD"},
      {"\U0001F44D\U0001F3FD", 1, "\U0001F44D\u2026"},
      {"x\U0001F44D\U0001F3FDy", 2, "x\U0001F44D\u2026"},
      // A three-byte character as the last kept one, and an ellipsis already in the text.
      {"\u20ac\u20ac\u2026", 2, "\u20ac\u20ac\u2026"},
      {"\u20ac\u2026", 2, "\u20ac\u2026"},
  };
  for (const auto& c : cases) EXPECT_EQ(truncate_chars(c.text, c.max), c.expected) << c.text << " " << c.max;
}

TEST(TruncateChars, ALongerTextHasNPlusOneCharacters) {
  const std::string text(500, 'x');
  for (std::size_t max : {1u, 120u, 400u, 499u}) {
    const std::string cut = truncate_chars(text, max);
    EXPECT_EQ(cut.size(), max + 3) << max;  // the ellipsis is three bytes
    EXPECT_TRUE(cut.ends_with("\u2026"));
  }
  EXPECT_EQ(truncate_chars(text, 500), text);
}

}  // namespace
}  // namespace glintmere
