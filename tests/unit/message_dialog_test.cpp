// The message dialog's trip to the main thread and back, against the shell's double: the answers a
// person gives, and every way the answer can fail to come back.
#include <gtest/gtest.h>

#include "program_app_fixture.hpp"
#include "src/dialog/ask_on_main_thread.hpp"
#include "src/dialog/message_dialog.hpp"

namespace glintmere {
namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;
using testing::ProgramApp;

constexpr char kQueueGone[] = "[dialog] the main thread's queue could not be reached\n";
constexpr char kReplyLost[] = "[dialog] the main thread's reply was lost before it arrived\n";

asio::awaitable<DialogAnswer> install_or_later(shell::AppHandle app) {
  return message_dialog(app, "Glintmere 0.9.0 is available", "You have 0.8.0.",
                        DialogButtons::ok_cancel_custom("Install and Restart", "Later"), DialogLevel::Info);
}

TEST(MessageDialog, ShowsTheAlertOnTheMainThreadAndReturnsTheAnswerUnchanged) {
  for (const char* pressed : {"Install and Restart", "Later"}) {
    ProgramApp p;
    CaptureStderr();
    auto outcome = p.start(install_or_later(p.handle()));
    ASSERT_TRUE(p.run_until([&] { return p.backend->dialogs().size() == 1; }));
    const auto shown = p.backend->dialogs().front();
    EXPECT_TRUE(shown.on_main_thread);
    EXPECT_EQ(shown.options.title, "Glintmere 0.9.0 is available");
    EXPECT_EQ(shown.options.message, "You have 0.8.0.");
    EXPECT_EQ(shown.options.buttons.kind, DialogButtons::Kind::OkCancelCustom);
    EXPECT_EQ(shown.options.buttons.first, "Install and Restart");
    EXPECT_EQ(shown.options.buttons.second, "Later");
    EXPECT_EQ(shown.options.level, DialogLevel::Info);
    EXPECT_FALSE(outcome->get()) << "the caller waits for the person";
    ASSERT_TRUE(p.backend->answer_dialog(0, DialogAnswer::custom(pressed)));
    ASSERT_TRUE(p.run_until([&] { return outcome->get().has_value(); }));
    EXPECT_EQ(*outcome->get(), DialogAnswer::custom(pressed));
    EXPECT_EQ(GetCapturedStderr(), "");
  }
}

TEST(MessageDialog, AnOkAlertAnswersOk) {
  ProgramApp p;
  auto outcome = p.start(message_dialog(p.handle(), "Update failed", "No network.", DialogButtons::ok(),
                                        DialogLevel::Error));
  ASSERT_TRUE(p.run_until([&] { return p.backend->dialogs().size() == 1; }));
  EXPECT_EQ(p.backend->dialogs()[0].options.level, DialogLevel::Error);
  EXPECT_EQ(p.backend->dialogs()[0].options.buttons.kind, DialogButtons::Kind::Ok);
  p.backend->answer_dialog(0, DialogAnswer::ok());
  ASSERT_TRUE(p.run_until([&] { return outcome->get().has_value(); }));
  EXPECT_EQ(*outcome->get(), DialogAnswer::ok());
}

TEST(MessageDialog, WhileAQuitIsUnderWayAnswersCancelWithoutAnAlert) {
  for (auto phase : {QuitPhase::AskedPage, QuitPhase::Exiting}) {
    ProgramApp p;
    p.set_phase(phase);
    CaptureStderr();
    EXPECT_EQ(p.drive(install_or_later(p.handle())), DialogAnswer::cancel());
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_TRUE(p.backend->dialogs().empty());
    EXPECT_EQ(p.backend->queued(), 0u);
  }
}

TEST(MessageDialog, AnUnreachableMainThreadGivesOneLineAndCancel) {
  ProgramApp p;
  p.backend->end_loop();
  CaptureStderr();
  EXPECT_EQ(p.drive(install_or_later(p.handle())), DialogAnswer::cancel());
  EXPECT_EQ(GetCapturedStderr(), kQueueGone);
  EXPECT_TRUE(p.backend->dialogs().empty());
}

TEST(MessageDialog, AClosureTheEndingLoopDropsGivesTheLostReplyLineAndCancel) {
  ProgramApp p;
  CaptureStderr();
  auto outcome = p.start(install_or_later(p.handle()));
  // The question is queued for the main thread, which never gets to it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (p.backend->queued() == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(p.backend->queued(), 1u);
  p.backend->end_loop();
  ASSERT_TRUE(p.run_until([&] { return outcome->get().has_value(); }));
  EXPECT_EQ(*outcome->get(), DialogAnswer::cancel());
  EXPECT_EQ(GetCapturedStderr(), kReplyLost);
  EXPECT_TRUE(p.backend->dialogs().empty());
}

TEST(MessageDialog, AnAlertGoneWithoutAnAnswerGivesTheLostReplyLineAndCancel) {
  ProgramApp p;
  CaptureStderr();
  auto outcome = p.start(install_or_later(p.handle()));
  ASSERT_TRUE(p.run_until([&] { return p.backend->dialogs().size() == 1; }));
  p.backend->drop_dialog(0);
  ASSERT_TRUE(p.run_until([&] { return outcome->get().has_value(); }));
  EXPECT_EQ(*outcome->get(), DialogAnswer::cancel());
  EXPECT_EQ(GetCapturedStderr(), kReplyLost);
}

TEST(MessageDialog, TwoAlertsAtOnceEachAnswerTheirOwnCaller) {
  ProgramApp p;
  auto first = p.start(message_dialog(p.handle(), "first", "", DialogButtons::ok_cancel_custom("A", "B"),
                                      DialogLevel::Info));
  auto second = p.start(message_dialog(p.handle(), "second", "", DialogButtons::ok_cancel_custom("C", "D"),
                                       DialogLevel::Info));
  ASSERT_TRUE(p.run_until([&] { return p.backend->dialogs().size() == 2; }));
  const auto shown = p.backend->dialogs();
  const std::size_t second_index = shown[0].options.title == "second" ? 0 : 1;
  // The later one is answered first; neither waits for the other.
  p.backend->answer_dialog(second_index, DialogAnswer::custom("D"));
  ASSERT_TRUE(p.run_until([&] { return second->get().has_value(); }));
  EXPECT_FALSE(first->get());
  p.backend->answer_dialog(1 - second_index, DialogAnswer::custom("A"));
  ASSERT_TRUE(p.run_until([&] { return first->get().has_value(); }));
  EXPECT_EQ(*first->get(), DialogAnswer::custom("A"));
  EXPECT_EQ(*second->get(), DialogAnswer::custom("D"));
}

TEST(AskOnMainThread, CarriesAnyAnswerTypeAndReportsADroppedReply) {
  ProgramApp p;
  MainThreadQuestion<int> answers = [](runtime::Sender<int> reply) { reply.send(42); };
  EXPECT_EQ(p.drive(ask_on_main_thread(p.handle(), answers)), std::optional<int>(42));

  CaptureStderr();
  MainThreadQuestion<int> drops = [](runtime::Sender<int>) {};
  auto dropped = p.drive(ask_on_main_thread(p.handle(), drops));
  ASSERT_TRUE(dropped) << "the task ended";
  EXPECT_FALSE(*dropped) << "with no answer";
  EXPECT_EQ(GetCapturedStderr(), kReplyLost);
}

}  // namespace
}  // namespace glintmere
