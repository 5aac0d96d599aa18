// Download routing against real folders and a double of the web view's download events: where each
// download goes, unique names, what happens when it ends, and the notice that says so.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <functional>

#include "download_test_support.hpp"
#include "program_app_fixture.hpp"
#include "src/downloads/download_choices.hpp"
#include "src/downloads/download_notice.hpp"
#include "src/downloads/handle_download.hpp"
#include "src/downloads/unique_destination.hpp"
#include "src/navigation/page_handlers.hpp"
#include "temp_folder.hpp"

namespace glintmere {
namespace {

namespace fs = std::filesystem;
using testing::FakeDownloadSystem;
using testing::kHosted;
using testing::ProgramApp;
using testing::TempFolder;
using namespace std::chrono_literals;

void write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(DownloadNotice, Table) {
  struct Case {
    bool success;
    std::optional<fs::path> saved;
    DownloadNotice notice;
  } cases[] = {
      {true, fs::path("/home/ada/Downloads/report.pdf"), {"Downloaded", "report.pdf, in Downloads"}},
      {true, fs::path("/report.pdf"), {"Downloaded", "report.pdf"}},
      {true, fs::path("report.pdf"), {"Downloaded", "report.pdf"}},
      {true, std::nullopt, {"Downloaded", "The file was saved."}},
      {true, fs::path("/home/ada/.."), {"Downloaded", "The file was saved."}},
      {true, fs::path("/home/ada/Downloads/"), {"Downloaded", "The file was saved."}},
      {true, fs::path("/home/\xff/a\xfe.pdf"), {"Downloaded", "a\ufffd.pdf, in \ufffd"}},
      {false, fs::path("/home/ada/Downloads/report.pdf"), {"Download failed", "The file could not be saved."}},
      {false, std::nullopt, {"Download failed", "The file could not be saved."}},
  };
  for (const auto& c : cases) EXPECT_EQ(download_notice(c.success, c.saved), c.notice) << c.saved.value_or("(none)");
}

// The program with its download state, a Downloads folder of its own and a window whose download
// handler is the program's.
struct Routing : ProgramApp {
  TempFolder temp;
  fs::path downloads = temp.path() / "Downloads";
  fs::path elsewhere = temp.path() / "elsewhere";
  std::shared_ptr<FakeDownloadSystem> system = std::make_shared<FakeDownloadSystem>();
  DownloadEnvironment environment = testing::fake_environment(system);

  Routing() {
    fs::create_directories(downloads);
    fs::create_directories(elsewhere);
    system->downloads = downloads;
  }

  Choices& choices() { return *handle().try_state<Choices>(); }
  InFlight& in_flight() { return *handle().try_state<InFlight>(); }

  static std::string at(const std::string& path) { return std::string(kHosted) + path; }

  // A requested download as the web view proposes it: the Downloads folder and a suggested name.
  std::optional<fs::path> request(const std::string& url, const std::string& suggested,
                                  const std::string& partial_suffix = "") {
    shell::DownloadEvent event = shell::DownloadRequested{url, downloads / suggested, partial_suffix};
    if (!handle_download(handle(), event, environment)) return std::nullopt;
    return std::get<shell::DownloadRequested>(event).destination;
  }
  // The web view wrote the file (or part of it) where it was told.
  static void web_view_writes(const fs::path& path, const std::string& text) { write(path, text); }
  // The web view removes what it wrote for a download that failed before it reports the end.
  static void web_view_fails(const fs::path& path) { fs::remove(path); }
  DownloadNotice finish(const std::string& url, std::optional<fs::path> written, bool success) {
    shell::DownloadEvent event = shell::DownloadFinished{url, std::move(written), success};
    EXPECT_TRUE(handle_download(handle(), event, environment));
    auto shown = system->shown();
    return shown.empty() ? DownloadNotice{} : shown.back();
  }
  std::size_t in_flight_count() {
    std::size_t count = 0;
    for (const auto& [url, list] : in_flight().downloads) count += list.size();
    return count;
  }
  void save_choice(const std::string& url, const fs::path& path) {
    choices().saves[url].push_back({path, system->now + 120s});
  }
  void batch(std::vector<std::pair<std::string, std::string>> files, DownloadInstant deadline) {
    Batch batch{elsewhere, {}, deadline};
    for (auto& [url, name] : files) batch.files.push_back({testing::parsed(url.c_str()), name});
    choices().batch = std::move(batch);
  }
};

TEST(HandleDownload, ToDownloadsUnderASafeUniqueNameAndTheNoticeNamesIt) {
  Routing r;
  write(r.downloads / "report.pdf", "older");
  struct Case {
    std::string suggested;
    std::string expected;
  } cases[] = {
      {"report.pdf", "report (1).pdf"},
      {"report.pdf", "report (2).pdf"},  // the first is still under way
      {"../../x", "x"},
      {"con.txt", "_con.txt"},
      {std::string(300, 'n') + ".pdf", std::string(196, 'n') + ".pdf"},
      {"", "attachment"},  // the proposed path ends in a separator: no name is left
      {"a\xff.bin", "a\ufffd.bin"},
  };
  for (const auto& c : cases) {
    auto destination = r.request(Routing::at("/att/" + c.expected), c.suggested);
    ASSERT_TRUE(destination) << c.suggested;
    EXPECT_EQ(*destination, r.downloads / c.expected) << c.suggested;
    // Made for the download before the web view is let at it.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(*destination)) && fs::file_size(*destination) == 0) << c.suggested;
  }
  EXPECT_EQ(r.in_flight_count(), std::size(cases));
  Routing::web_view_writes(r.downloads / "report (1).pdf", "new");
  EXPECT_EQ(r.finish(Routing::at("/att/report (1).pdf"), r.downloads / "report (1).pdf", true),
            (DownloadNotice{"Downloaded", "report (1).pdf, in Downloads"}));
  EXPECT_EQ(r.in_flight_count(), std::size(cases) - 1);
  EXPECT_EQ(read(r.downloads / "report.pdf"), "older");
}

TEST(HandleDownload, TwoDownloadsOfOneUrlAreListedInOrderAndEndSeparately) {
  Routing r;
  const std::string url = Routing::at("/att/1");
  const auto first = r.request(url, "a.pdf");
  const auto second = r.request(url, "a.pdf");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*second, r.downloads / "a (1).pdf");
  ASSERT_EQ(r.in_flight().downloads.at(url).size(), 2u);
  EXPECT_EQ(r.in_flight().downloads.at(url)[0].path, *first);
  // The second ends first: its written path picks it.
  EXPECT_EQ(r.finish(url, *second, true).body, "a (1).pdf, in Downloads");
  ASSERT_EQ(r.in_flight().downloads.at(url).size(), 1u);
  EXPECT_EQ(r.in_flight().downloads.at(url)[0].path, *first);
  // Once the person has removed that file its name is free again; the first's is still held.
  fs::remove(*second);
  const std::string other = Routing::at("/att/other");
  EXPECT_EQ(r.request(other, "a.pdf"), r.downloads / "a (1).pdf");
  // A path that matches nothing takes nothing, but the notice still goes out.
  EXPECT_EQ(r.finish(url, r.downloads / "zzz.pdf", true).body, "zzz.pdf, in Downloads");
  EXPECT_EQ(r.in_flight().downloads.at(url).size(), 1u);
  Routing::web_view_fails(*first);
  EXPECT_EQ(r.finish(url, *first, false).title, "Download failed");
  EXPECT_FALSE(r.in_flight().downloads.contains(url));
  EXPECT_EQ(r.request(other, "a.pdf"), r.downloads / "a.pdf");
  // Every path held is one a listed download holds.
  r.finish(other, r.downloads / "a (1).pdf", false);
  r.finish(other, r.downloads / "a.pdf", false);
  EXPECT_TRUE(r.in_flight().downloads.empty());
  EXPECT_TRUE(r.in_flight().reserved.empty());
}

TEST(HandleDownload, AnEndWithoutAPathTakesTheFirstAndNoneIsMovedOntoItsChoiceAfterwards) {
  Routing r;
  const std::string url = Routing::at("/att/2");
  r.choices().ask_mode = true;
  write(r.elsewhere / "one.pdf", "old one");
  write(r.elsewhere / "two.pdf", "old two");
  r.save_choice(url, r.elsewhere / "one.pdf");
  r.save_choice(url, r.elsewhere / "two.pdf");
  const auto first = r.request(url, "x.pdf");
  const auto second = r.request(url, "x.pdf");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, r.elsewhere / "one (1).pdf");
  EXPECT_EQ(*second, r.elsewhere / "two (1).pdf");
  // Which one ended is unknown, so the first is taken, where the web view wrote it.
  EXPECT_EQ(r.finish(url, std::nullopt, true), (DownloadNotice{"Downloaded", "one (1).pdf, in elsewhere"}));
  ASSERT_EQ(r.in_flight().downloads.at(url).size(), 1u);
  EXPECT_EQ(r.in_flight().downloads.at(url)[0].path, *second);
  EXPECT_FALSE(r.in_flight().downloads.at(url)[0].final_path);
  Routing::web_view_writes(*second, "new two");
  EXPECT_EQ(r.finish(url, *second, true).body, "two (1).pdf, in elsewhere");
  EXPECT_EQ(read(r.elsewhere / "two.pdf"), "old two");
  EXPECT_EQ(read(*second), "new two");
}

TEST(HandleDownload, BatchesRouteTheirUrlsUntilTheyAreUsedUpOrExpire) {
  Routing r;
  const std::string a = Routing::at("/att/a"), b = Routing::at("/att/b"), other = Routing::at("/att/other");
  r.batch({{a, "Alpha.pdf"}, {b, "Beta.pdf"}, {a, "Alpha again.pdf"}}, r.system->now + 120s);
  // A URL the batch does not hold leaves it alone.
  EXPECT_EQ(r.request(other, "o.pdf"), r.downloads / "o.pdf");
  EXPECT_EQ(r.choices().batch->files.size(), 3u);
  // The first entry of the URL is used, the others keep their order.
  EXPECT_EQ(r.request(a, "ignored.pdf"), r.elsewhere / "Alpha.pdf");
  ASSERT_EQ(r.choices().batch->files.size(), 2u);
  EXPECT_EQ(r.choices().batch->files[0].file_name, "Beta.pdf");
  write(r.elsewhere / "Alpha again.pdf", "there already");
  EXPECT_EQ(r.request(a, "ignored.pdf"), r.elsewhere / "Alpha again (1).pdf");
  // The last file drops the batch.
  EXPECT_EQ(r.request(b, "ignored.pdf"), r.elsewhere / "Beta.pdf");
  EXPECT_FALSE(r.choices().batch);
  EXPECT_EQ(r.request(b, "b.pdf"), r.downloads / "b.pdf");

  // A batch past its deadline is dropped by the next download, which goes to Downloads.
  r.batch({{a, "Late.pdf"}}, r.system->now + 120s);
  r.system->advance(120s);
  EXPECT_EQ(r.request(other, "late.pdf"), r.downloads / "late.pdf");
  EXPECT_FALSE(r.choices().batch);
}

TEST(HandleDownload, SaveChoicesCountOnlyInAskModeAndThenComeBeforeTheBatch) {
  Routing r;
  const std::string url = Routing::at("/att/s");
  r.save_choice(url, r.elsewhere / "chosen.pdf");
  r.batch({{url, "Batch.pdf"}}, r.system->now + 120s);
  // "downloads": the choice is passed over and the batch is used.
  EXPECT_EQ(r.request(url, "s.pdf"), r.elsewhere / "Batch.pdf");
  EXPECT_EQ(r.choices().saves.at(url).size(), 1u);

  r.batch({{url, "Batch.pdf"}}, r.system->now + 120s);
  r.choices().ask_mode = true;
  r.save_choice(url, r.elsewhere / "later.pdf");
  // "ask": the oldest live choice wins and the batch is not looked at.
  EXPECT_EQ(r.request(url, "s.pdf"), r.elsewhere / "chosen.pdf");
  EXPECT_EQ(r.request(url, "s.pdf"), r.elsewhere / "later.pdf");
  EXPECT_EQ(r.choices().batch->files.size(), 1u);
  // An expired choice is pruned, not used.
  r.save_choice(url, r.elsewhere / "stale.pdf");
  r.system->advance(120s);
  EXPECT_EQ(r.request(url, "s.pdf"), r.downloads / "s.pdf");
  EXPECT_FALSE(r.choices().saves.contains(url));
}

TEST(HandleDownload, AChosenPathIsWrittenStraightOrBesideAndReplacedOnlyOnSuccess) {
  Routing r;
  r.choices().ask_mode = true;
  const std::string url = Routing::at("/att/c");

  // Nothing there: written straight to it, nothing to move.
  r.save_choice(url, r.elsewhere / "fresh.pdf");
  const auto fresh = r.request(url, "c.pdf");
  EXPECT_EQ(fresh, r.elsewhere / "fresh.pdf");
  Routing::web_view_writes(*fresh, "fresh");
  EXPECT_EQ(r.finish(url, *fresh, true).body, "fresh.pdf, in elsewhere");
  EXPECT_EQ(names_in(r.elsewhere), std::vector<std::string>{"fresh.pdf"});

  // A file there: written beside it; success moves the new file over the old one.
  write(r.elsewhere / "report.pdf", "old");
  r.save_choice(url, r.elsewhere / "report.pdf");
  const auto beside = r.request(url, "c.pdf");
  EXPECT_EQ(beside, r.elsewhere / "report (1).pdf");
  Routing::web_view_writes(*beside, "new");
  EXPECT_EQ(r.finish(url, *beside, true).body, "report.pdf, in elsewhere");
  EXPECT_EQ(read(r.elsewhere / "report.pdf"), "new");
  EXPECT_EQ(names_in(r.elsewhere), (std::vector<std::string>{"fresh.pdf", "report.pdf"}));

  // Failure removes the partial file and leaves the old one alone.
  r.save_choice(url, r.elsewhere / "report.pdf");
  const auto failing = r.request(url, "c.pdf");
  Routing::web_view_writes(*failing, "part");
  EXPECT_EQ(r.finish(url, *failing, false), (DownloadNotice{"Download failed", "The file could not be saved."}));
  EXPECT_EQ(read(r.elsewhere / "report.pdf"), "new");
  EXPECT_EQ(names_in(r.elsewhere), (std::vector<std::string>{"fresh.pdf", "report.pdf"}));

  // A link placed at the chosen path is replaced as a name, never written through.
  ASSERT_EQ(::symlink((r.temp.path() / "victim").c_str(), (r.elsewhere / "linked.pdf").c_str()), 0);
  write(r.temp.path() / "victim", "precious");
  r.save_choice(url, r.elsewhere / "linked.pdf");
  const auto linked = r.request(url, "c.pdf");
  EXPECT_EQ(linked, r.elsewhere / "linked (1).pdf");
  Routing::web_view_writes(*linked, "download");
  r.finish(url, *linked, true);
  EXPECT_EQ(read(r.temp.path() / "victim"), "precious");
  EXPECT_FALSE(fs::is_symlink(r.elsewhere / "linked.pdf"));
  EXPECT_EQ(read(r.elsewhere / "linked.pdf"), "download");

  // A move that fails leaves the download where it was written, and the notice names that place.
  fs::create_directories(r.elsewhere / "folder.pdf" / "inside");
  r.save_choice(url, r.elsewhere / "folder.pdf");
  const auto blocked = r.request(url, "c.pdf");
  Routing::web_view_writes(*blocked, "kept");
  EXPECT_EQ(r.finish(url, *blocked, true).body, "folder (1).pdf, in elsewhere");
  EXPECT_EQ(read(r.elsewhere / "folder (1).pdf"), "kept");
  EXPECT_TRUE(r.in_flight().downloads.empty());
}

TEST(HandleDownload, AFailureWithoutPathOrDownloadUsesUpOneSaveChoice) {
  Routing r;
  const std::string url = Routing::at("/att/f");
  r.save_choice(url, "/one.pdf");
  r.save_choice(url, "/two.pdf");
  // Also with the mode "downloads", where nothing else would use them.
  EXPECT_EQ(r.finish(url, std::nullopt, false).title, "Download failed");
  ASSERT_EQ(r.choices().saves.at(url).size(), 1u);
  EXPECT_EQ(r.choices().saves.at(url)[0].path, "/two.pdf");
  // A failure with a path, or a success, uses up nothing.
  r.finish(url, r.downloads / "f.pdf", false);
  r.finish(url, std::nullopt, true);
  EXPECT_EQ(r.choices().saves.at(url).size(), 1u);
}

TEST(HandleDownload, WithoutAHomeFolderEveryDownloadIsCancelledAndNothingIsUsedUp) {
  Routing r;
  const std::string url = Routing::at("/att/h");
  r.system->downloads.reset();
  r.choices().ask_mode = true;
  r.save_choice(url, r.elsewhere / "h.pdf");
  r.batch({{url, "H.pdf"}}, r.system->now + 120s);
  EXPECT_EQ(r.request(url, "h.pdf"), std::nullopt);
  EXPECT_EQ(r.choices().saves.at(url).size(), 1u);
  EXPECT_EQ(r.choices().batch->files.size(), 1u);
  EXPECT_TRUE(r.in_flight().downloads.empty());
  EXPECT_TRUE(r.system->shown().empty());
}

TEST(HandleDownload, WithoutAPlaceOfItsOwnTheDownloadFailsAtOnceAndNoFileIsTouched) {
  Routing r;
  r.choices().ask_mode = true;
  // Every name of scan.pdf is someone's file, the one the clock gives too.
  std::vector<fs::path> theirs = {r.downloads / "scan.pdf", r.downloads / "scan (1700000000123).pdf"};
  for (int n = 1; n <= 999; ++n) theirs.push_back(r.downloads / ("scan (" + std::to_string(n) + ").pdf"));
  for (const auto& path : theirs) write(path, "theirs");
  struct Case {
    const char* what;
    std::function<void()> before;
  } cases[] = {
      {"every name taken", [] {}},
      {"the batch's folder is gone",
       [&] {
         r.batch({{Routing::at("/att/n"), "B.pdf"}}, r.system->now + 120s);
         fs::remove_all(r.elsewhere);
       }},
      {"the chosen path's folder is gone", [&] { r.save_choice(Routing::at("/att/n"), r.temp.path() / "gone" / "c.pdf"); }},
      {"a chosen path without a folder", [&] { r.save_choice(Routing::at("/att/n"), "/"); }},
  };
  std::size_t notices = 0;
  for (const auto& c : cases) {
    c.before();
    EXPECT_EQ(r.request(Routing::at("/att/n"), "scan.pdf"), std::nullopt) << c.what;
    const auto shown = r.system->shown();
    ASSERT_EQ(shown.size(), ++notices) << c.what;
    EXPECT_EQ(shown.back(), (DownloadNotice{"Download failed", "The file could not be saved."})) << c.what;
    EXPECT_TRUE(r.in_flight().downloads.empty()) << c.what;
    // What the download was routed by is used up, as a download that failed later would use it.
    EXPECT_FALSE(r.choices().batch) << c.what;
    EXPECT_TRUE(r.choices().saves.empty()) << c.what;
  }
  EXPECT_EQ(names_in(r.downloads).size(), theirs.size());
  for (const auto& path : theirs) EXPECT_EQ(read(path), "theirs") << path;
  EXPECT_FALSE(fs::exists(r.temp.path() / "gone"));
}

TEST(HandleDownload, ANameWhosePartialFileNameIsTakenIsPassedOver) {
  Routing r;
  const std::string partial = ".wkdownload";
  write(r.temp.path() / "victim", "precious");
  ASSERT_EQ(::symlink((r.temp.path() / "victim").c_str(), (r.downloads / "report.pdf.wkdownload").c_str()), 0);
  EXPECT_EQ(r.request(Routing::at("/att/p"), "report.pdf", partial), r.downloads / "report (1).pdf");
  // A chosen path too: the download is written beside it and moved onto it when it succeeds.
  r.choices().ask_mode = true;
  write(r.elsewhere / "c.pdf.wkdownload", "mine");
  r.save_choice(Routing::at("/att/c"), r.elsewhere / "c.pdf");
  const auto beside = r.request(Routing::at("/att/c"), "x.pdf", partial);
  EXPECT_EQ(beside, r.elsewhere / "c (1).pdf");
  Routing::web_view_writes(*beside, "downloaded");
  EXPECT_EQ(r.finish(Routing::at("/att/c"), *beside, true).body, "c.pdf, in elsewhere");
  EXPECT_EQ(read(r.elsewhere / "c.pdf"), "downloaded");
  EXPECT_EQ(read(r.elsewhere / "c.pdf.wkdownload"), "mine");
  EXPECT_EQ(read(r.temp.path() / "victim"), "precious");
  EXPECT_TRUE(fs::is_symlink(r.downloads / "report.pdf.wkdownload"));
}

TEST(HandleDownload, ALongChosenNameThatExistsIsWrittenBesideItUnderANameThatFits) {
  Routing r;
  r.choices().ask_mode = true;
  const std::string typed = std::string(248, 'q') + ".pdf";  // 252 bytes, typed in the save panel
  write(r.elsewhere / typed, "old");
  r.save_choice(Routing::at("/att/l"), r.elsewhere / typed);
  const auto beside = r.request(Routing::at("/att/l"), "l.pdf", ".wkdownload");
  ASSERT_TRUE(beside);
  // Cut to 244 bytes, so that the web view's partial name beside it fits as well.
  EXPECT_EQ(beside->filename(), std::string(240, 'q') + ".pdf");
  Routing::web_view_writes(*beside, "new");
  EXPECT_EQ(r.finish(Routing::at("/att/l"), *beside, true).body, typed + ", in elsewhere");
  EXPECT_EQ(read(r.elsewhere / typed), "new");
  EXPECT_EQ(names_in(r.elsewhere), std::vector<std::string>{typed});
}

// HOME set for one test, and put back afterwards.
struct HomeFor {
  std::optional<std::string> saved;
  explicit HomeFor(const fs::path& home) {
    if (const char* old = std::getenv("HOME")) saved = old;
    ::setenv("HOME", home.c_str(), 1);
  }
  ~HomeFor() {
    if (saved) {
      ::setenv("HOME", saved->c_str(), 1);
    } else {
      ::unsetenv("HOME");
    }
  }
};

TEST(HandleDownload, EveryProgramWindowRoutesItsDownloadsIntoTheHomeFoldersDownloads) {
  Routing r;
  const fs::path home = r.temp.path() / "home";
  fs::create_directories(home);
  HomeFor with_home(home);
  // Windows get the handler from the page handlers, popups included, over the real environment; a
  // fresh home folder gets its Downloads folder.
  for (const char* label : {"main", "popup-1"}) {
    auto builder = attach_page_handlers(shell::WindowBuilder(label, shell::WindowUrl::external(Routing::at("/"))),
                                        r.handle(), r.production, r.accounts);
    ASSERT_TRUE(std::move(builder).build(r.handle()));
    shell::DownloadEvent event = shell::DownloadRequested{Routing::at("/att/w"), "/proposed/../w.pdf", ""};
    EXPECT_EQ(r.backend->deliver_download(label, event), std::optional<bool>(true)) << label;
    EXPECT_EQ(std::get<shell::DownloadRequested>(event).destination,
              home / "Downloads" / (std::string(label) == "main" ? "w.pdf" : "w (1).pdf"));
  }
  EXPECT_TRUE(fs::is_directory(home / "Downloads"));
  EXPECT_EQ(r.in_flight().downloads.at(Routing::at("/att/w")).size(), 2u);
}

}  // namespace
}  // namespace glintmere
