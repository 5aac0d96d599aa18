// The page's download commands over the shell's double: the download mode, the folder picker of a
// batch and the save panel of one attachment, one picker at a time, and what they record.
#include <gtest/gtest.h>

#include <latch>

#include "download_test_support.hpp"
#include "program_app_fixture.hpp"
#include "shell/runtime/runtime.hpp"
#include "src/downloads/download_commands.hpp"
#include "src/downloads/same_origin_url.hpp"

namespace glintmere {
namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;
using testing::FakeDownloadSystem;
using testing::json_of;
using testing::kHosted;
using testing::ProgramApp;
using Picker = shell::testing::TestBackend::ShownPicker;
using namespace std::chrono_literals;

constexpr char kQueueGone[] = "[dialog] the main thread's queue could not be reached\n";
constexpr char kReplyLost[] = "[dialog] the main thread's reply was lost before it arrived\n";

std::vector<BatchFile> hosted_files(std::size_t count) {
  std::vector<BatchFile> files;
  for (std::size_t i = 0; i < count; ++i)
    files.push_back({std::string(kHosted) + "/att/" + std::to_string(i), "file" + std::to_string(i) + ".pdf"});
  return files;
}

struct Downloads : ProgramApp {
  std::shared_ptr<FakeDownloadSystem> system = std::make_shared<FakeDownloadSystem>();
  Downloads() { system->downloads = "/home/ada/Downloads"; }

  Choices& choices() { return *handle().try_state<Choices>(); }
  bool picker_busy() { return handle().try_state<PickerBusy>()->busy.load(); }
  std::vector<Picker> pickers() { return backend->pickers(); }

  std::shared_ptr<Outcome<bool>> batch(std::vector<BatchFile> files) {
    return start(begin_download_batch(handle(), std::move(files), testing::fake_environment(system)));
  }
  std::shared_ptr<Outcome<bool>> save(std::string url, std::string filename) {
    return start(choose_save_path(handle(), std::move(url), std::move(filename), testing::fake_environment(system)));
  }
  bool wait_for_pickers(std::size_t count) {
    return run_until([&] { return backend->pickers().size() >= count; });
  }
  std::optional<bool> finish(const std::shared_ptr<Outcome<bool>>& outcome) {
    run_until([&] { return outcome->get().has_value(); });
    return outcome->get();
  }
};

TEST(SetDownloadMode, AskAndDownloadsOnlyExactlyAndTheChoicesStay) {
  Downloads p;
  const std::string url = std::string(kHosted) + "/att/1";
  p.choices().saves[url].push_back({"/tmp/x.pdf", p.system->now + 120s});
  p.choices().batch = Batch{"/tmp/b", {}, p.system->now + 120s};
  struct Step {
    const char* mode;
    std::string reply;
    bool ask_after;
  } steps[] = {
      {"ask", "null", true},
      {"downloads", "null", false},
      {"ask", "null", true},
      {"ASK", "<error: Unknown download mode: ASK>", true},
      {"Downloads", "<error: Unknown download mode: Downloads>", true},
      {"downloads", "null", false},
      {" ask", "<error: Unknown download mode:  ask>", false},
      {"", "<error: Unknown download mode: >", false},
      {"ask\n", "<error: Unknown download mode: ask\n>", false},
  };
  for (const auto& step : steps) {
    EXPECT_EQ(json_of(p.invoke(kHosted, "set_download_mode", nlohmann::json{{"mode", step.mode}})), step.reply) << step.mode;
    EXPECT_EQ(p.choices().ask_mode, step.ask_after) << step.mode;
  }
  EXPECT_EQ(p.choices().saves.at(url).size(), 1u);
  EXPECT_TRUE(p.choices().batch);
}

TEST(SameOriginUrl, OnlyTheHostedOriginsTuple) {
  const url::Url origin = testing::parsed("https://mail.example.com");
  const url::Url local = testing::parsed("http://127.0.0.1:47801");
  struct Case {
    const url::Url& origin;
    const char* text;
    bool same;
  } cases[] = {
      {origin, "https://mail.example.com/att/1?x=1#f", true},
      {origin, "https://mail.example.com:443/att/1", true},  // the default port spelled out
      {origin, "HTTPS://MAIL.example.COM/a", true},
      {origin, "https://user:pw@mail.example.com/a", true},
      {origin, "http://mail.example.com/att/1", false},  // the other web scheme
      {origin, "https://mail.example.com:8443/att/1", false},
      {origin, "https://other.example.com/att/1", false},
      {origin, "https://example.com/att/1", false},
      {origin, "/att/1", false},  // relative: no base to resolve against
      {origin, "att/1", false},
      {origin, "data:text/plain,hi", false},
      {origin, "file:///etc/passwd", false},
      {origin, "blob:https://mail.example.com/uuid", true},  // a blob's origin is its creator's
      {origin, "", false},
      {origin, "https://", false},
      {local, "http://127.0.0.1:47801/f", true},
      {local, "http://0x7f.1:47801/f", true},  // the same IPv4 address in another spelling
      {local, "http://127.0.0.1:47802/f", false},
      {local, "http://localhost:47801/f", false},  // a domain is not an address
      {local, "http://[::1]:47801/f", false},
  };
  for (const auto& c : cases) {
    const auto url = same_origin_url(c.text, c.origin);
    EXPECT_EQ(url.has_value(), c.same) << c.text;
    if (url) {
      EXPECT_EQ(url->href(), url::parse(c.text)->href()) << c.text;
    }
  }
}

TEST(BeginDownloadBatch, TooFewTooManyOrAnotherOriginAnswerFalseWithoutAPicker) {
  Downloads p;
  std::vector<std::vector<BatchFile>> refused = {{}, hosted_files(1001), hosted_files(999), hosted_files(3)};
  refused[2].push_back({"https://elsewhere.example.net/att/x", "x.pdf"});  // 1000 files, the last elsewhere
  refused[3][1].url = "/att/relative";
  for (const auto& files : refused) {
    EXPECT_EQ(p.drive(begin_download_batch(p.handle(), files, testing::fake_environment(p.system))), false)
        << files.size();
    EXPECT_TRUE(p.pickers().empty());
    EXPECT_FALSE(p.picker_busy());
  }
  EXPECT_FALSE(p.choices().batch);
}

TEST(BeginDownloadBatch, OneAndAThousandFilesAreRecordedForTheFolderChosen) {
  for (std::size_t count : {1u, 1000u}) {
    Downloads p;
    auto files = hosted_files(count);
    files.back().filename = "../../re\u2067port\u0090?.pdf";
    files.front().url = std::string(kHosted) + ":443/att/0";  // recorded as the URL parses
    auto outcome = p.batch(files);
    ASSERT_TRUE(p.wait_for_pickers(1));
    const Picker picker = p.pickers()[0];
    EXPECT_EQ(picker.kind, Picker::Kind::Folder);
    EXPECT_EQ(picker.title, "Choose a folder for these attachments");
    EXPECT_EQ(picker.start_folder, std::filesystem::path("/home/ada/Downloads"));
    EXPECT_EQ(picker.parent_window, std::nullopt) << "no window main in this test";
    EXPECT_TRUE(picker.on_main_thread);
    EXPECT_TRUE(p.picker_busy());
    p.system->advance(5s);  // the person takes a while: the life starts at the answer
    const DownloadInstant answered = p.system->now;
    ASSERT_TRUE(p.backend->answer_picker(0, std::filesystem::path("/media/usb/Attachments")));
    EXPECT_EQ(p.finish(outcome), true);
    EXPECT_FALSE(p.picker_busy());

    std::lock_guard lock(p.choices().download_choices_lock);
    ASSERT_TRUE(p.choices().batch);
    const Batch& batch = *p.choices().batch;
    EXPECT_EQ(batch.folder, "/media/usb/Attachments");
    EXPECT_EQ(batch.deadline, answered + 120s);
    ASSERT_EQ(batch.files.size(), count);
    EXPECT_EQ(batch.files.front().url.href(), std::string(kHosted) + "/att/0");
    EXPECT_EQ(batch.files.back().file_name, "report_.pdf");
    if (count > 1) {
      EXPECT_EQ(batch.files[1].file_name, "file1.pdf");
    }
  }
}

TEST(BeginDownloadBatch, TheParentIsWindowMainAndTheStartFolderIsLeftOutWithoutAHome) {
  Downloads p;
  p.open_window("main", std::string(kHosted) + "/");
  p.system->downloads.reset();
  auto outcome = p.batch(hosted_files(2));
  ASSERT_TRUE(p.wait_for_pickers(1));
  EXPECT_EQ(p.pickers()[0].parent_window, std::optional<std::string>("main"));
  EXPECT_EQ(p.pickers()[0].start_folder, std::nullopt);
  p.backend->answer_picker(0, shell::PickedPath{});
  EXPECT_EQ(p.finish(outcome), false);
}

TEST(BeginDownloadBatch, ACancelKeepsTheEarlierBatchAndAnAnswerReplacesEvenALiveOne) {
  Downloads p;
  auto first = p.batch(hosted_files(2));
  ASSERT_TRUE(p.wait_for_pickers(1));
  p.backend->answer_picker(0, std::filesystem::path("/first"));
  ASSERT_EQ(p.finish(first), true);

  auto cancelled = p.batch(hosted_files(3));
  ASSERT_TRUE(p.wait_for_pickers(2));
  p.backend->answer_picker(1, shell::PickedPath{});
  EXPECT_EQ(p.finish(cancelled), false);
  EXPECT_FALSE(p.picker_busy());
  EXPECT_EQ(p.choices().batch->folder, "/first");
  EXPECT_EQ(p.choices().batch->files.size(), 2u);

  p.system->advance(10s);
  auto replacing = p.batch(hosted_files(4));
  ASSERT_TRUE(p.wait_for_pickers(3));
  p.backend->answer_picker(2, std::filesystem::path("/second"));
  EXPECT_EQ(p.finish(replacing), true);
  EXPECT_EQ(p.choices().batch->folder, "/second");
  EXPECT_EQ(p.choices().batch->files.size(), 4u);
  EXPECT_EQ(p.choices().batch->deadline, p.system->now + 120s);
}

TEST(PickerBusy, OnePickerAtATimeForBothCommands) {
  Downloads p;
  const std::string url = std::string(kHosted) + "/att/1";
  auto open = p.batch(hosted_files(1));
  ASSERT_TRUE(p.wait_for_pickers(1));
  // Refused at once, without disturbing the open picker.
  EXPECT_EQ(p.drive(choose_save_path(p.handle(), url, "a.pdf", testing::fake_environment(p.system))), false);
  EXPECT_EQ(p.drive(begin_download_batch(p.handle(), hosted_files(1), testing::fake_environment(p.system))), false);
  EXPECT_EQ(p.pickers().size(), 1u);
  EXPECT_TRUE(p.picker_busy());
  p.backend->answer_picker(0, std::filesystem::path("/f"));
  EXPECT_EQ(p.finish(open), true);
  // Free again for either.
  auto save = p.save(url, "a.pdf");
  ASSERT_TRUE(p.wait_for_pickers(2));
  p.backend->answer_picker(1, std::filesystem::path("/s/a.pdf"));
  EXPECT_EQ(p.finish(save), true);
  EXPECT_FALSE(p.picker_busy());
}

TEST(PickerBusy, ReleasedWhenTheAnswerIsLostOrTheMainThreadIsGone) {
  {
    Downloads p;
    CaptureStderr();
    auto outcome = p.save(std::string(kHosted) + "/att/1", "a.pdf");
    ASSERT_TRUE(p.wait_for_pickers(1));
    p.backend->drop_picker(0);
    EXPECT_EQ(p.finish(outcome), false);
    EXPECT_EQ(GetCapturedStderr(), kReplyLost);
    EXPECT_FALSE(p.picker_busy());
    EXPECT_TRUE(p.choices().saves.empty());
  }
  {
    Downloads p;
    p.backend->end_loop();
    CaptureStderr();
    EXPECT_EQ(p.drive(begin_download_batch(p.handle(), hosted_files(2), testing::fake_environment(p.system))), false);
    EXPECT_EQ(GetCapturedStderr(), kQueueGone);
    EXPECT_FALSE(p.picker_busy());
    EXPECT_TRUE(p.pickers().empty());
  }
}

asio::awaitable<void> run_and_signal(asio::awaitable<bool> task, std::shared_ptr<std::atomic<bool>> ended) {
  co_await std::move(task);
  *ended = true;
}

TEST(PickerBusy, ReleasedWhenTheTaskIsDroppedWhileThePickerIsOpen) {
  for (bool save : {false, true}) {
    Downloads p;
    auto ended = std::make_shared<std::atomic<bool>>(false);
    {
      runtime::Runtime elsewhere(runtime::RuntimeOptions{.workers = 1});
      auto environment = testing::fake_environment(p.system);
      runtime::spawn(elsewhere, run_and_signal(save ? choose_save_path(p.handle(), std::string(kHosted) + "/a", "a",
                                                                       environment)
                                                    : begin_download_batch(p.handle(), hosted_files(1), environment),
                                               ended));
      ASSERT_TRUE(p.wait_for_pickers(1));
      EXPECT_TRUE(p.picker_busy());
    }  // the runtime goes, and the waiting task with it
    EXPECT_FALSE(*ended);
    EXPECT_FALSE(p.picker_busy()) << (save ? "save panel" : "folder picker");
    // The picker's late answer finds no one and records nothing.
    p.backend->answer_picker(0, std::filesystem::path("/late"));
    EXPECT_FALSE(p.choices().batch);
    EXPECT_TRUE(p.choices().saves.empty());
  }
}

TEST(ChooseSavePath, OffersTheSafeNameAndRecordsThePathAsTypedOldestFirst) {
  Downloads p;
  p.open_window("main", std::string(kHosted) + "/");
  const std::string url = std::string(kHosted) + "/att/7";
  // The panel shows the name as it is, not reordered by a mark the page slipped in.
  auto first = p.save(url, "../Q3 \u202Etropre?.pdf");
  ASSERT_TRUE(p.wait_for_pickers(1));
  const Picker panel = p.pickers()[0];
  EXPECT_EQ(panel.kind, Picker::Kind::Save);
  EXPECT_EQ(panel.title, "Save attachment");
  EXPECT_EQ(panel.file_name, "Q3 tropre_.pdf");
  EXPECT_EQ(panel.start_folder, std::filesystem::path("/home/ada/Downloads"));
  EXPECT_EQ(panel.parent_window, std::optional<std::string>("main"));
  // Typed in the panel: not made over.
  p.backend->answer_picker(0, std::filesystem::path("/home/ada/notes: final?.pdf"));
  ASSERT_EQ(p.finish(first), true);

  p.system->advance(30s);
  auto second = p.save(url + "#frag", "b.pdf");  // the same URL spelled another way is another key
  ASSERT_TRUE(p.wait_for_pickers(2));
  p.backend->answer_picker(1, std::filesystem::path("/second.pdf"));
  ASSERT_EQ(p.finish(second), true);
  auto third = p.save(url, "c.pdf");
  ASSERT_TRUE(p.wait_for_pickers(3));
  p.backend->answer_picker(2, std::filesystem::path("/third.pdf"));
  ASSERT_EQ(p.finish(third), true);

  std::lock_guard lock(p.choices().download_choices_lock);
  const auto& queue = p.choices().saves.at(url);
  ASSERT_EQ(queue.size(), 2u);
  EXPECT_EQ(queue[0].path, "/home/ada/notes: final?.pdf");
  EXPECT_EQ(queue[1].path, "/third.pdf");
  EXPECT_EQ(queue[1].deadline - queue[0].deadline, 30s);
  EXPECT_EQ(p.choices().saves.at(url + "#frag").size(), 1u);
}

TEST(ChooseSavePath, AnotherOriginAnswersFalseWithoutAPanelAndRecordingPrunesExpiredChoices) {
  Downloads p;
  EXPECT_EQ(p.drive(choose_save_path(p.handle(), "http://mail.example.com/a", "a", testing::fake_environment(p.system))),
            false);
  EXPECT_TRUE(p.pickers().empty());
  EXPECT_FALSE(p.picker_busy());

  const std::string old_url = std::string(kHosted) + "/old";
  p.choices().saves[old_url].push_back({"/old.pdf", p.system->now});  // expires right now
  auto outcome = p.save(std::string(kHosted) + "/new", "n.pdf");
  ASSERT_TRUE(p.wait_for_pickers(1));
  p.backend->answer_picker(0, std::filesystem::path("/n.pdf"));
  ASSERT_EQ(p.finish(outcome), true);
  EXPECT_FALSE(p.choices().saves.contains(old_url));
}

TEST(DownloadCommands, AQuitUnderWayDoesNotStopThePickers) {
  Downloads p;
  p.set_phase(QuitPhase::AskedPage);
  auto outcome = p.batch(hosted_files(1));
  ASSERT_TRUE(p.wait_for_pickers(1));
  p.backend->answer_picker(0, std::filesystem::path("/q"));
  EXPECT_EQ(p.finish(outcome), true);
  EXPECT_TRUE(p.choices().batch);
}

TEST(DownloadCommands, ThroughTheCommandTable) {
  Downloads p;
  // A person cancels the panel the page's call opened; the page gets a JSON false.
  std::thread person([&] {
    while (p.backend->pickers().empty()) std::this_thread::sleep_for(1ms);
    p.backend->answer_picker(0, shell::PickedPath{});
  });
  const auto reply = p.invoke(kHosted, "choose_save_path",
                              nlohmann::json{{"url", std::string(kHosted) + "/x"}, {"filename", "x.pdf"}});
  person.join();
  EXPECT_EQ(json_of(reply), "false");
  EXPECT_TRUE(p.pickers()[0].on_main_thread);
}

}  // namespace
}  // namespace glintmere
