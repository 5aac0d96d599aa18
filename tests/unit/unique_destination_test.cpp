// A download's own place in its folder, on a real file system: the names tried, that each fits the
// file-name limit, and that the one handed out was created for the download while nothing that was
// there, or turned up meanwhile, is written over or removed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <latch>
#include <set>
#include <thread>

#include "file_text.hpp"
#include "src/downloads/unique_destination.hpp"
#include "temp_folder.hpp"

namespace glintmere {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::TempFolder;
using testing::write_text;

// Builds the long names the byte-limit cases need; for example, repeat("x", 248) + ".pdf" is a
// 252-byte name.
std::string repeat(const std::string& unit, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += unit;
  return out;
}

// A fixed wall-clock reading, in milliseconds since the epoch, so the number used once 1 to 999
// are all taken is known in advance.
std::chrono::system_clock::time_point wall_at(std::int64_t millis) {
  return std::chrono::system_clock::time_point{std::chrono::milliseconds(millis)};
}

// Counts only the folder's direct entries. The tests use it to show that a call which found no
// name created nothing.
std::size_t entries_in(const fs::path& folder) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator{}));
}

// An empty regular file, as a claim leaves it.
bool is_claimed(const fs::path& path) {
  // lstat does not follow a link, so a link to an empty file is not counted as a claim. Only a
  // plain regular file of size zero is.
  struct stat entry{};
  return ::lstat(path.c_str(), &entry) == 0 && S_ISREG(entry.st_mode) && entry.st_size == 0;
}

// Each expected name puts the number just before the last dot that starts an extension. When
// report.pdf and report (2).pdf are taken, the gap at (1) is handed out, so numbers are tried from
// the lowest.
TEST(UniqueDestination, NumberedNamesAsFileNamesSplit) {
  TempFolder temp;
  const fs::path& folder = temp.path();
  struct Case {
    std::vector<std::string> taken;
    std::string name;
    std::string expected;
  } cases[] = {
      {{}, "report.pdf", "report.pdf"},
      {{"report.pdf"}, "report.pdf", "report (1).pdf"},
      {{"report.pdf", "report (1).pdf"}, "report.pdf", "report (2).pdf"},
      {{"report.pdf", "report (2).pdf"}, "report.pdf", "report (1).pdf"},
      {{"notes"}, "notes", "notes (1)"},
      {{"memo."}, "memo.", "memo (1)."},  // an empty extension is kept
      {{".env"}, ".env", ".env (1)"},     // a leading dot starts no extension
      {{".a.b"}, ".a.b", ".a (1).b"},
      {{"archive.tar.gz"}, "archive.tar.gz", "archive.tar (1).gz"},
  };
  // Each case starts from an empty folder, so names taken by one case cannot shift the number
  // chosen in the next.
  for (const auto& c : cases) {
    for (const auto& name : c.taken) write_text(folder / name, "old");
    EXPECT_EQ(unique_destination(folder, c.name, {}), folder / c.expected) << c.name;
    EXPECT_TRUE(is_claimed(folder / c.expected)) << c.name;
    for (const auto& name : c.taken) EXPECT_EQ(read_text(folder / name), "old") << name;
    // remove_all also removes the folder itself. It is created again so the next case and
    // TempFolder's destructor still find it.
    fs::remove_all(folder);
    fs::create_directory(folder);
  }
}

// Names held by links on disk and names held by reserved paths both push the search on to the next
// number.
TEST(UniqueDestination, LinksAndDownloadsUnderWayCountAsTaken) {
  TempFolder temp;
  const fs::path& folder = temp.path();
  // A link that points nowhere is still something at that name: it must never be written through.
  ASSERT_EQ(::symlink((folder / "nowhere").c_str(), (folder / "a.pdf").c_str()), 0);
  // This link points at a file that exists, unlike the dangling one before it. Both must count, so
  // the answer skips to (2).
  ASSERT_EQ(::symlink("/etc/passwd", (folder / "a (1).pdf").c_str()), 0);
  EXPECT_TRUE(path_taken(folder / "a.pdf", {}));
  EXPECT_EQ(unique_destination(folder, "a.pdf", {}), folder / "a (2).pdf");
  // The claim did not follow the dangling link, or it would have created the file it points to.
  EXPECT_FALSE(fs::exists(folder / "nowhere"));
  // Only in flight, no file yet; compared as paths, so a doubled separator is the same path.
  const ReservedPaths reserved = {folder / "b.pdf", fs::path(folder.string() + "//b (1).pdf")};
  EXPECT_TRUE(path_taken(folder / "b (1).pdf", reserved));
  EXPECT_FALSE(path_taken(folder / "b (2).pdf", reserved));
  // Nothing for b is on disk; only the two reserved paths push the answer to (2).
  EXPECT_EQ(unique_destination(folder, "b.pdf", reserved), folder / "b (2).pdf");
  // A look that fails for another reason than "nothing there" counts as free.
  EXPECT_FALSE(path_taken(folder / std::string(5000, 'x'), {}));
}

// scan.pdf and (1) to (998) are reserved, and (999) is on disk, so every numbered name is taken.
// The clock's milliseconds, 1700000000123, become the number.
TEST(UniqueDestination, AfterNineHundredNinetyNineTakenTheWallClockNumbersItAndThatNameIsCheckedToo) {
  TempFolder temp;
  const fs::path& folder = temp.path();
  ReservedPaths reserved = {folder / "scan.pdf"};
  for (int n = 1; n <= 998; ++n) reserved.insert(folder / ("scan (" + std::to_string(n) + ").pdf"));
  write_text(folder / "scan (999).pdf", "on disk");
  const auto wall = [] { return wall_at(1700000000123); };
  EXPECT_EQ(unique_destination(folder, "scan.pdf", reserved, {}, wall), folder / "scan (1700000000123).pdf");
  // Before the epoch counts as 0.
  EXPECT_EQ(unique_destination(folder, "scan.pdf", reserved, {}, [] { return wall_at(-5); }), folder / "scan (0).pdf");
  // The clock's name is someone's file now: nothing is left, and it is not touched.
  write_text(folder / "scan (1700000000123).pdf", "someone's");
  // The clock's name is now a real file, so there is nothing left to try and the answer is
  // nullopt.
  EXPECT_EQ(unique_destination(folder, "scan.pdf", reserved, {}, wall), std::nullopt);
  EXPECT_EQ(read_text(folder / "scan (1700000000123).pdf"), "someone's");
  // The 3 entries are (999), the (0) claimed by the pre-epoch call, and the clock's name, which
  // was rewritten above. The failed call added none.
  EXPECT_EQ(entries_in(folder), 3u);
  reserved.erase(folder / "scan (998).pdf");
  // Once (998) is free again it wins over the clock name, because numbers up to 999 are tried
  // first.
  EXPECT_EQ(unique_destination(folder, "scan.pdf", reserved, {}, wall), folder / "scan (998).pdf");
}

// claim_destination says made, taken or refused. It creates the file only when neither the path
// nor the path plus the partial suffix holds anything, whether a file, a folder or a link to
// anything.
TEST(ClaimDestination, MakesAnEmptyFileOnlyWhereNothingIsNorBesideIt) {
  TempFolder temp;
  const fs::path& folder = temp.path();
  write_text(folder / "victim", "precious");
  // With umask 027 the new file should get 0666 & ~027 = 0640. The old mask is put back after the
  // loop.
  const mode_t mask = ::umask(027);
  struct Case {
    const char* what;
    std::function<void(const fs::path& at)> before;
    Claim claim;
  } cases[] = {
      {"nothing there", [](const fs::path&) {}, Claim::made},
      {"a file", [](const fs::path& at) { write_text(at, "mine"); }, Claim::taken},
      {"a link to a file", [&](const fs::path& at) { fs::create_symlink(folder / "victim", at); }, Claim::taken},
      {"a link to nothing", [&](const fs::path& at) { fs::create_symlink(folder / "nothing", at); }, Claim::taken},
      {"a folder", [](const fs::path& at) { fs::create_directory(at); }, Claim::taken},
      {"a partial file beside it", [](const fs::path& at) { write_text(at.native() + ".part", "mine"); }, Claim::taken},
      {"a link as the partial file",
       [&](const fs::path& at) { fs::create_symlink(folder / "victim", at.native() + ".part"); }, Claim::taken},
      {"a partial link to nothing",
       [&](const fs::path& at) { fs::create_symlink(folder / "nothing", at.native() + ".part"); }, Claim::taken},
  };
  // Each case gets its own name, case0, case1 and so on, so no case sees another's leftovers.
  int n = 0;
  for (const auto& c : cases) {
    const fs::path at = folder / ("case" + std::to_string(n++));
    c.before(at);
    // symlink_status reads the entry without following it, so a refused link is checked to still
    // be a link.
    const auto before = fs::symlink_status(at).type();
    // The ".part" suffix also makes at + ".part" count. Three of the cases put something only
    // there.
    EXPECT_EQ(claim_destination(at, ".part"), c.claim) << c.what;
    if (c.claim == Claim::made) {
      EXPECT_TRUE(is_claimed(at)) << c.what;
      EXPECT_EQ(fs::status(at).permissions(), fs::perms(0640)) << "0666 less the umask";
    } else {
      EXPECT_EQ(fs::symlink_status(at).type(), before) << c.what << ": left as it was";
    }
  }
  ::umask(mask);
  // The link cases must not have written through their links: the target is unchanged and the
  // dangling target was never created.
  EXPECT_EQ(read_text(folder / "victim"), "precious");
  EXPECT_FALSE(fs::exists(folder / "nothing"));
  // case1 is the "a file" case; its contents must survive the taken claim.
  EXPECT_EQ(read_text(folder / "case1"), "mine");
  // Without a partial name only the path itself counts.
  write_text(folder / "free.part", "mine");
  // free.part exists, but with an empty suffix only the path itself is checked, so the claim is
  // made.
  EXPECT_EQ(claim_destination(folder / "free", ""), Claim::made);
  // A folder that takes no such file.
  EXPECT_EQ(claim_destination(folder / "missing" / "a.pdf", ".part"), Claim::refused);
  // A name one byte over kMaxFileNameBytes is refused as well.
  EXPECT_EQ(claim_destination(folder / std::string(kMaxFileNameBytes + 1, 'x'), ""), Claim::refused);
  // A refused claim ends unique_destination with nullopt, because the folder cannot hold the file.
  EXPECT_EQ(unique_destination(folder / "missing", "a.pdf", {}, ".part"), std::nullopt);
}

// Each expected name is the longest that fits with the suffix. For example, 247 x + " (1)" +
// ".pdf" is 255 bytes, 240 + ".pdf" + ".wkdownload" is 255, and 123 two-byte é + 8 is 254 (124
// would be 256). Also 82 three-byte U+FFFD + 8 is 254, "a." + 249 e + " (1)" is 255, and 235 s + "
// (10)" + ".pdf" + 11 is 255.
TEST(UniqueDestination, EveryNameTriedFitsTheLimitWithThePartialNameBesideIt) {
  struct Case {
    const char* what;
    std::string name;
    std::vector<std::string> taken;  // on disk, where such a name can be
    std::string partial_suffix;
    std::string expected;
  } cases[] = {
      {"a typed 252-byte name that exists", repeat("x", 248) + ".pdf", {repeat("x", 248) + ".pdf"}, "",
       repeat("x", 247) + " (1).pdf"},
      {"the same where the partial name needs 11 bytes: the name itself is cut", repeat("x", 248) + ".pdf", {}, ".wkdownload",
       repeat("x", 240) + ".pdf"},
      {"a cut never splits a character", repeat("\u00e9", 125) + ".pdf", {repeat("\u00e9", 125) + ".pdf"}, "",
       repeat("\u00e9", 123) + " (1).pdf"},
      {"four-byte characters", repeat("\U0001F600", 63) + ".txt", {}, "", repeat("\U0001F600", 62) + ".txt"},
      {"bytes that are not UTF-8 count as the U+FFFD they are written as", repeat("\xff", 250) + ".pdf",
       {repeat("\xff", 250) + ".pdf"}, "", repeat("\ufffd", 82) + " (1).pdf"},
      {"an extension that leaves the stem no room is cut with it", "a." + repeat("e", 250), {"a." + repeat("e", 250)}, "",
       "a." + repeat("e", 249) + " (1)"},
      {"the longest safe name, numbered past nine", repeat("s", 236) + ".pdf",
       {repeat("s", 236) + ".pdf", repeat("s", 236) + " (1).pdf", repeat("s", 236) + " (2).pdf",
        repeat("s", 236) + " (3).pdf", repeat("s", 236) + " (4).pdf", repeat("s", 236) + " (5).pdf",
        repeat("s", 236) + " (6).pdf", repeat("s", 236) + " (7).pdf", repeat("s", 236) + " (8).pdf",
        repeat("s", 236) + " (9).pdf"},
       ".wkdownload", repeat("s", 235) + " (10).pdf"},
  };
  // A fresh folder per case, so each case's taken names are the only ones present.
  for (const auto& c : cases) {
    TempFolder temp;
    for (const auto& name : c.taken) {
      write_text(temp.path() / name, "taken");
      // Reading the name back shows the fixture really created it, so the case tests numbering and
      // not a failed write.
      ASSERT_EQ(read_text(temp.path() / name), "taken") << c.what << ": the fixture's own name must fit";
    }
    const auto got = unique_destination(temp.path(), c.name, {}, c.partial_suffix);
    ASSERT_TRUE(got) << c.what;
    EXPECT_EQ(got->filename().native(), c.expected) << c.what;
    // The partial name sits beside the handed-out one, so both together must stay within the
    // limit.
    EXPECT_LE(got->filename().native().size() + c.partial_suffix.size(), kMaxFileNameBytes) << c.what;
    EXPECT_TRUE(is_claimed(*got)) << c.what;
  }
}

// 1001 calls hand out the plain name, then (1) to (999), then the clock's number. Each one stays
// on disk, so each later call sees all the earlier ones as taken.
TEST(UniqueDestination, AThousandAndOneDownloadsOfTheLongestSafeNameEachGetAFittingNameOfTheirOwn) {
  TempFolder temp;
  const fs::path& folder = temp.path();
  const std::string name = repeat("s", 236) + ".pdf";  // 240 bytes
  const std::string partial = ".wkdownload";
  const auto wall = [] { return wall_at(1700000000123); };
  std::set<fs::path> handed_out;
  // n runs from 0 to 1000, which is 1001 calls: one plain, 999 numbered and one from the clock.
  for (int n = 0; n <= 1000; ++n) {
    const auto got = unique_destination(folder, name, {}, partial, wall);
    ASSERT_TRUE(got) << n;
    ASSERT_LE(got->filename().native().size() + partial.size(), kMaxFileNameBytes) << *got;
    ASSERT_TRUE(handed_out.insert(*got).second) << *got;
  }
  // (999) needs 6 bytes, so the stem is cut to 234: 234 + 6 + 4 + 11 = 255.
  EXPECT_TRUE(handed_out.contains(folder / (repeat("s", 234) + " (999).pdf")));
  // The clock's number needs 16 bytes with its brackets, so the stem is cut to 224: 224 + 16 + 4 +
  // 11 = 255.
  EXPECT_TRUE(handed_out.contains(folder / (repeat("s", 224) + " (1700000000123).pdf")));
  // The clock gives the same millisecond again and that name is taken: none, and nothing is made.
  EXPECT_EQ(unique_destination(folder, name, {}, partial, wall), std::nullopt);
  // 1001 files from the 1001 successful calls; the failed call left nothing.
  EXPECT_EQ(entries_in(folder), 1001u);
}

// Another program creates files under the names being tried, as fast as it can, while downloads are
// named: whatever it made is never handed out, and stays as it made it.
TEST(UniqueDestination, AFileThatTurnsUpWhileNamesAreTriedIsNeverHandedOut) {
  // A second thread races the downloads for (1) to (999) while unique_destination tries the same
  // names.
  TempFolder temp;
  const fs::path& folder = temp.path();
  write_text(folder / "race.pdf", "there first");
  // The latch releases both threads together so their attempts overlap.
  std::latch start(2);
  std::atomic<bool> stop{false};
  std::vector<fs::path> made_by_other;
  std::thread other([&] {
    start.arrive_and_wait();
    // The other thread stops at 999 or when told to. A name a download already claimed just fails
    // to open and is skipped.
    for (int n = 1; n <= 999 && !stop; ++n) {
      const fs::path path = folder / ("race (" + std::to_string(n) + ").pdf");
      // O_EXCL creates only where nothing exists. So for each name only one of the two sides can
      // succeed.
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (fd < 0) continue;  // a download has it
      EXPECT_EQ(::write(fd, "other", 5), 5);
      ::close(fd);
      // Only this thread writes made_by_other. The main thread reads it only after join.
      made_by_other.push_back(path);
    }
  });
  std::vector<fs::path> handed_out;
  start.arrive_and_wait();
  // At most 400 names, stopping early once nothing is left. The fixed clock gives one extra name
  // after the numbers run out.
  for (int i = 0; i < 400; ++i) {
    const auto got = unique_destination(folder, "race.pdf", {}, {}, [] { return wall_at(1700000000123); });
    if (!got) break;
    handed_out.push_back(*got);
  }
  // Stop first, then join, so the other thread's list is complete and its writes are visible
  // before they are checked.
  stop = true;
  other.join();
  ASSERT_FALSE(handed_out.empty());
  const std::set<fs::path> others(made_by_other.begin(), made_by_other.end());
  for (const auto& path : handed_out) {
    // A name both sides believe they created would mean one claim wrote over the other.
    EXPECT_FALSE(others.contains(path)) << path;
    EXPECT_TRUE(is_claimed(path)) << path;
  }
  // Every file the other thread made keeps its five bytes, so no claim truncated it.
  for (const auto& path : made_by_other) EXPECT_EQ(read_text(path), "other") << path;
  EXPECT_EQ(read_text(folder / "race.pdf"), "there first");
}

}  // namespace
}  // namespace glintmere
