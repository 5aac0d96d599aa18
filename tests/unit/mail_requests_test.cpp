// The page's side of mail requests, through the command table over the shell's double: taking the
// queue, reading each shared file once, the folder's removal after its last read, and the
// announcement that requests wait.
#include <barrier>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "src/mail_links/mail_requests.hpp"
#include "src/mail_links/receive_mail_links.hpp"
#include "src/mail_links/share_request.hpp"
#include "src/quit/quitting.hpp"
#include "tests/unit/program_app_fixture.hpp"
#include "tests/unit/temp_folder.hpp"

namespace glintmere {
namespace {

namespace fs = std::filesystem;
using testing::ProgramApp;
using testing::TempFolder;

// Names the share folder inside the container, and SharedFiles ends the share link it queues with
// it, so the intake finds that folder from the link.
constexpr char kId[] = "0f8e2c4a-9b1d-4e6f-a3c5-7d9e1b2f4a6c";
// The script the announcement evaluates in the main window; the announcement tests count how often
// it appears among the window's evaluated scripts.
constexpr char kEvent[] = "window.dispatchEvent(new CustomEvent('glintmere:mail-request'));";

// A BytesReply becomes its bytes as a string. Any other reply, such as an error, becomes a marker
// holding its JSON, so a failed read shows up in the assertion message.
std::string bytes_of(const shell::Reply& reply) {
  if (const auto* bytes = std::get_if<shell::BytesReply>(&reply))
    return std::string(bytes->bytes.begin(), bytes->bytes.end());
  return "<not bytes: " + testing::json_of(reply) + ">";
}

// The program over the double, with a share folder of the given files queued by its link.
struct SharedFiles {
  // Members start in declaration order: temp must exist before container is built from its path,
  // and container before folder.
  ProgramApp p;
  TempFolder temp;
  fs::path container = temp.path() / "Shares";
  fs::path folder = container / kId;

  using Files = std::vector<std::pair<std::string, std::string>>;
  // Writes each file, then request.json listing their names in the given order. The shown tests
  // read the first name as file-1, the second as file-2, and so on. For three files, records
  // becomes {"name":"a.txt"},{"name":"empty"},{"name":"c.bin"}.
  explicit SharedFiles(const Files& files) {
    fs::create_directories(folder);
    std::string records;
    for (const auto& [name, text] : files) {
      std::ofstream(folder / name, std::ios::binary) << text;
      // A comma goes only between records, so one file gives a single record with no leading
      // comma.
      records += (records.empty() ? "" : ",") + std::string("{\"name\":\"") + name + "\"}";
    }
    std::ofstream(folder / "request.json") << "{\"files\":[" + records + "]}";
    // The queue call answers 1 here, the one request this link carries.
    EXPECT_EQ(queue_mail_links(waiting(), container, {std::string("com.glintmere.desktop.share:") + kId}), 1u);
  }
  Waiting& waiting() { return *p.handle().try_state<Waiting>(); }
  // Sends the read command as the hosted page would, with the file's id as its only argument.
  shell::Reply read(const std::string& id) { return p.invoke(testing::kHosted, "read_mail_file", nlohmann::json{{"id", id}}); }
};

TEST(MailRequestsForThePage, TakeAnswersTheQueueOnceAndAnEmptyArrayAfter) {
  ProgramApp p;
  // An empty queue answers an empty JSON array, not an error.
  EXPECT_EQ(testing::json_of(p.invoke(testing::kHosted, "take_mail_requests")), "[]");
  // With no share container, a mailto link alone yields null subject and body and no files.
  queue_mail_links(*p.handle().try_state<Waiting>(), std::nullopt, {"mailto:a@example.com"});
  EXPECT_EQ(testing::json_of(p.invoke(testing::kHosted, "take_mail_requests")),
            R"([{"link":"mailto:a@example.com","subject":null,"body":null,"files":[]}])");
  // Taking drains the queue, so the second take finds nothing.
  EXPECT_EQ(testing::json_of(p.invoke(testing::kHosted, "take_mail_requests")), "[]");
}

TEST(MailRequestsForThePage, EachFileIsReadOnceAndTheFolderGoesAfterTheLast) {
  // The count form of the string constructor keeps the NUL byte; without it, c.bin would be empty.
  SharedFiles s({{"a.txt", "first"}, {"empty", ""}, {"c.bin", std::string("\0\xff\x01", 3)}});
  EXPECT_EQ(bytes_of(s.read("file-1")), "first");
  // An id is spent by its first read, even a successful one.
  EXPECT_EQ(testing::error_of(s.read("file-1")), "no shared file file-1");
  EXPECT_TRUE(fs::exists(s.folder));
  EXPECT_EQ(bytes_of(s.read("file-2")), "");
  EXPECT_TRUE(fs::exists(s.folder));
  EXPECT_EQ(bytes_of(s.read("file-3")), std::string("\0\xff\x01", 3));
  EXPECT_FALSE(fs::exists(s.folder));
  // Ids match exactly: a different case and a trailing space name no file.
  EXPECT_EQ(testing::error_of(s.read("File-3 ")), "no shared file File-3 ");
  EXPECT_EQ(testing::error_of(s.read("never")), "no shared file never");
}

TEST(MailRequestsForThePage, AFailedLastReadStillRemovesTheFolder) {
  SharedFiles s(SharedFiles::Files{{"a.txt", "x"}});
  fs::remove(s.folder / "a.txt");
  // The OS error text comes back to the page. This failed read still counts as the folder's last.
  EXPECT_EQ(testing::error_of(s.read("file-1")), "No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(s.folder));
}

TEST(MailRequestsForThePage, TheLastReadLeavesTheFolderToAReadStillRunning) {
  SharedFiles s({{"a.txt", "a"}, {"b.txt", "b"}});
  // The read of file-1 has begun and not ended when the page reads file-2, the folder's last entry.
  auto first = begin_file_read(s.waiting(), "file-1");
  ASSERT_TRUE(first);
  EXPECT_FALSE(first->last);
  EXPECT_EQ(bytes_of(s.read("file-2")), "b");
  // file-2 was the last id read, yet a.txt stays, because the folder's removal waits for the read
  // still running.
  EXPECT_TRUE(fs::exists(s.folder / "a.txt"));
  EXPECT_EQ(read_waiting_file(first->file), shell::Bytes{'a'});
  // The read that ends last reports true and takes the folder away.
  EXPECT_TRUE(end_file_read(s.waiting(), *first));
  EXPECT_FALSE(fs::exists(s.folder));
}

TEST(MailRequestsForThePage, ConcurrentReadsOfOneFolderAllSucceed) {
  std::vector<std::pair<std::string, std::string>> files;
  // Six files of 1 << 20 = 1,048,576 bytes, filled with 'a' through 'f'. Five rounds of them give
  // the readers more chances to race on the last-read decision.
  for (int i = 0; i < 6; ++i) files.emplace_back("f" + std::to_string(i), std::string(1 << 20, static_cast<char>('a' + i)));
  for (int round = 0; round < 5; ++round) {
    SharedFiles s(files);
    std::vector<std::string> got(files.size());
    std::vector<std::thread> readers;
    for (std::size_t i = 0; i < files.size(); ++i)
      readers.emplace_back([&, i] { got[i] = bytes_of(s.read("file-" + std::to_string(i + 1))); });
    for (auto& reader : readers) reader.join();
    for (std::size_t i = 0; i < files.size(); ++i) EXPECT_TRUE(got[i] == files[i].second) << "round " << round << " file " << i;
    EXPECT_FALSE(fs::exists(s.folder));
  }
}

// The hand-over changed after the intake: the read reaches only the folder and file that were
// accepted, within the size they were accepted by, and answers the system's error for anything else.
TEST(MailRequestsForThePage, AReadNeverLeavesTheShareFolder) {
  // Each case changes the share after its intake and gives the error text the read must answer.
  struct Case {
    const char* what;
    void (*swap)(const fs::path& folder, const fs::path& outside);
    const char* error;
  } cases[] = {
      {"the folder became a link",
       [](const fs::path& folder, const fs::path& outside) {
         // The real folder moves aside, and a directory link to the outside folder takes its path.
         fs::rename(folder, folder.parent_path() / "moved");
         fs::create_directory_symlink(outside, folder);
       },
       "Not a directory (os error 20)"},
      {"the file became a link",
       [](const fs::path& folder, const fs::path& outside) {
         fs::remove(folder / "a.txt");
         fs::create_symlink(outside / "a.txt", folder / "a.txt");
       },
       "Too many levels of symbolic links (os error 40)"},
      {"the file became a second name of another",
       [](const fs::path& folder, const fs::path& outside) {
         fs::remove(folder / "a.txt");
         fs::create_hard_link(outside / "a.txt", folder / "a.txt");
       },
       "Too many links (os error 31)"},
      {"the file grew past the limit it was accepted by",
       [](const fs::path& folder, const fs::path&) { fs::resize_file(folder / "a.txt", kMaxShareFileBytes + 1); },
       "File too large (os error 27)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SharedFiles s(SharedFiles::Files{{"a.txt", "shared"}});
    // The outside file holds text the read must never return and the removal must never delete.
    const fs::path outside = s.temp.path() / "outside";
    fs::create_directory(outside);
    std::ofstream(outside / "a.txt") << "not shared";
    c.swap(s.folder, outside);
    EXPECT_EQ(testing::error_of(s.read("file-1")), c.error);
    std::string left;
    std::getline(std::ifstream(outside / "a.txt"), left);
    EXPECT_EQ(left, "not shared");  // the folder's removal did not reach through the link either
  }
}

// The last read has decided to remove the folder when the same share link comes again: the new
// intake must not queue files that the removal then takes away.
TEST(MailRequestsForThePage, TheSameLinkTakenWhileItsFolderIsRemovedLosesNoFile) {
  SharedFiles s(SharedFiles::Files{{"a.txt", "a"}});
  const std::string link = std::string("com.glintmere.desktop.share:") + kId;
  auto ticket = begin_file_read(s.waiting(), "file-1");
  ASSERT_TRUE(ticket);
  // With a single file, this read is the folder's last.
  ASSERT_TRUE(ticket->last);
  EXPECT_EQ(read_waiting_file(ticket->file), shell::Bytes{'a'});

  // Two parties meet twice: first once the removal is decided, then once the intake has run, so
  // the intake falls between the decision and the actual removal.
  std::barrier step(2);
  std::size_t queued = 0;
  std::thread intake([&] {
    step.arrive_and_wait();  // the removal has been decided
    queued = queue_mail_links(s.waiting(), s.container, {link});
    step.arrive_and_wait();
  });
  // Finishing hands back the detached folder. Removing it is a separate later step, which opens
  // the window the intake runs in.
  auto detached = finish_file_read(s.waiting(), *ticket);
  ASSERT_TRUE(detached);
  step.arrive_and_wait();
  step.arrive_and_wait();  // the intake has run
  remove_detached_folder(std::move(*detached));
  intake.join();

  // The intake found no folder, as if the link had come after the removal; no entry names a lost file.
  EXPECT_EQ(queued, 0u);
  // Any entry left must still be readable; the next line expects none.
  for (const auto& [id, file] : s.waiting().files) EXPECT_TRUE(read_waiting_file(file)) << id;
  EXPECT_TRUE(s.waiting().files.empty());
  EXPECT_FALSE(fs::exists(s.folder));
  EXPECT_TRUE(fs::is_empty(s.container));
}

TEST(MailRequestsForThePage, AReadAfterTheSameLinkCameAgainKeepsTheFolderForTheNewEntries) {
  SharedFiles s(SharedFiles::Files{{"a.txt", "a"}});
  // The same link queued again before any read gives two entries, file-1 and file-2, both over
  // a.txt.
  queue_mail_links(s.waiting(), s.container, {std::string("com.glintmere.desktop.share:") + kId});
  EXPECT_EQ(bytes_of(s.read("file-1")), "a");
  // file-1's read leaves the folder, because file-2 still waits on it.
  EXPECT_TRUE(fs::exists(s.folder));
  EXPECT_EQ(bytes_of(s.read("file-2")), "a");
  EXPECT_FALSE(fs::exists(s.folder));
}

// Only the https mail origin is announced, with or without its default port 443; the local scheme,
// another host and plain http are not.
TEST(MailRequestAnnouncement, OnlyAHostedPageInMainHearsOfIt) {
  struct Case {
    const char* page;
    bool event;
  } cases[] = {
      {"https://mail.example.com/inbox", true},
      {"https://mail.example.com:443/", true},
      {"glintmere://localhost/index.html", false},
      {"https://accounts.example.com/login", false},
      {"http://mail.example.com/", false},
  };
  for (const auto& c : cases) {
    ProgramApp p;
    p.open_window("main", c.page);
    // Hidden first, so the visibility check below proves the window was brought forward.
    p.backend->windows["main"].visible = false;
    receive_mail_links(p.handle(), {"mailto:a@example.com"});
    const auto& evaluated = p.backend->windows["main"].evaluated;
    EXPECT_EQ(std::count(evaluated.begin(), evaluated.end(), kEvent), c.event ? 1 : 0) << c.page;
    EXPECT_TRUE(p.backend->windows["main"].visible) << c.page;  // brought forward either way
    EXPECT_EQ(p.handle().try_state<Waiting>()->requests.size(), 1u);
  }
}

TEST(MailRequestAnnouncement, NothingDuringAQuitAndNothingWithoutARequest) {
  ProgramApp p;
  p.open_window("main", "https://mail.example.com/");
  // Neither argument is a link, so nothing is queued and no script runs.
  receive_mail_links(p.handle(), {"/usr/bin/glintmere-desktop", "not a link"});
  EXPECT_TRUE(p.backend->windows["main"].evaluated.empty());

  // During the quit phase a request is queued, but the window is neither announced to nor shown.
  p.set_phase(QuitPhase::AskedPage);
  p.backend->windows["main"].visible = false;
  receive_mail_links(p.handle(), {"mailto:a@example.com"});
  EXPECT_TRUE(p.backend->windows["main"].evaluated.empty());
  EXPECT_FALSE(p.backend->windows["main"].visible);
  EXPECT_EQ(p.handle().try_state<Waiting>()->requests.size(), 1u);  // still queued for the page
}

TEST(MailRequestAnnouncement, ASecondLaunchAnnouncesFromAnotherThreadThroughTheMainThread) {
  ProgramApp p;
  p.open_window("main", "https://mail.example.com/");
  std::thread([&] {
    handle_second_launch(p.handle(), {"/usr/bin/glintmere-desktop", "mailto:b@example.com"}, "/tmp");
  }).join();
  // The other thread only queued the announcement; nothing runs until the main thread's pending
  // work does.
  EXPECT_TRUE(p.backend->windows["main"].evaluated.empty());
  EXPECT_GE(p.backend->run_pending(), 1u);
  EXPECT_EQ(p.backend->windows["main"].evaluated, std::vector<std::string>{kEvent});
}

TEST(MailRequestAnnouncement, AFailedEvaluationLeavesTheRequestsQueued) {
  ProgramApp p;
  p.open_window("main", "https://mail.example.com/");
  // Makes every evaluation fail with this message, which the announcement reports on stderr with
  // its prefix.
  p.backend->fail_eval = "the web view is gone";
  ::testing::internal::CaptureStderr();
  receive_mail_links(p.handle(), {"mailto:a@example.com"});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[glintmere] announce mail request: the web view is gone\n");
  EXPECT_EQ(p.handle().try_state<Waiting>()->requests.size(), 1u);
}

}  // namespace
}  // namespace glintmere
