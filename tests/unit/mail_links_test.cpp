// The intake of links from outside: the link parsers, the share hand-over reader and its acceptance
// rules, the queue, the JSON the page takes, and the removal of hand-over folders.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src/mail_links/mail_link.hpp"
#include "src/mail_links/mail_requests.hpp"
#include "src/mail_links/receive_mail_links.hpp"
#include "src/mail_links/share_folders.hpp"
#include "src/mail_links/share_request.hpp"
#include "tests/unit/temp_folder.hpp"

namespace glintmere {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

constexpr char kId[] = "0f8e2c4a-9b1d-4e6f-a3c5-7d9e1b2f4a6c";
constexpr char kId2[] = "11111111-2222-4333-8444-555555555555";

void write_file(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// A file of `size` bytes that takes no room on disk.
void write_sparse(const fs::path& path, std::uint64_t size) {
  write_file(path, "");
  fs::resize_file(path, size);
}

TEST(MailLinks, MailtoLinks) {
  const std::string at_limit = "mailto:" + std::string(kMaxMailLinkBytes - 7, 'a');
  struct Case {
    std::string text;
    std::optional<std::string> link;
  } cases[] = {
      {"mailto:ann@example.com", "mailto:ann@example.com"},
      {" \t\r\n mailto:ann@example.com \n", "mailto:ann@example.com"},
      // No-break space, ideographic space and a line separator are white space too.
      {"\u00a0\u3000mailto:ann@example.com\u2028", "mailto:ann@example.com"},
      // The parser lowers the scheme; the kept text does not.
      {"MAILTO:Ann@Example.com?subject=Hi%20there", "MAILTO:Ann@Example.com?subject=Hi%20there"},
      {"mailto:", "mailto:"},
      {at_limit, at_limit},
      {"  " + at_limit + "\n", at_limit},  // the limit counts the trimmed text
      {at_limit + "a", std::nullopt},
      {"mailto", std::nullopt},
      {"mailto ann@example.com", std::nullopt},
      {"https://example.com/mailto:x", std::nullopt},
      {"mailtox:ann@example.com", std::nullopt},
      {"", std::nullopt},
      {"\u200bmailto:ann@example.com", std::nullopt},  // zero-width space is not white space
      {"mailto:ann\xff@example.com", std::nullopt},     // not UTF-8
      {"/usr/bin/glintmere-desktop", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_mailto_link(c.text), c.link) << c.text.substr(0, 60);
}

TEST(MailLinks, ShareLinks) {
  const std::string link = std::string("com.glintmere.desktop.share:") + kId;
  struct Case {
    std::string text;
    bool share;
  } cases[] = {
      {link, true},
      {"\n " + link + " \t", true},
      {"COM.Glintmere.Desktop.Share:" + std::string(kId), true},
      {"com.glintmere.desktop.share:0F8E2C4A-9B1D-4E6F-A3C5-7D9E1B2F4A6C", false},
      {"com.glintmere.desktop.share://" + std::string(kId), false},
      {link + "/", false},
      {link + "0", false},
      {link + "?x", false},
      {"com.glintmere.desktop.share:" + std::string(kId).substr(1), false},
      {"com.glintmere.desktop.shares:" + std::string(kId), false},
      {"mailto:" + std::string(kId), false},
      {"com.glintmere.desktop.share:../../etc/passwd-0000-0000-000000000000", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_share_link(c.text), c.share ? std::optional<std::string>(kId) : std::nullopt) << c.text;
  }
}

TEST(MailLinks, ShareIds) {
  EXPECT_TRUE(is_share_id(kId));
  EXPECT_TRUE(is_share_id("00000000-0000-0000-0000-000000000000"));
  for (const char* text : {"0F8E2C4A-9b1d-4e6f-a3c5-7d9e1b2f4a6c", "0f8e2c4a-9b1d-4e6f-a3c5-7d9e1b2f4a6",
                           "0f8e2c4a-9b1d-4e6f-a3c5-7d9e1b2f4a6cd", "0f8e2c4a9b1d-4e6f-a3c5-7d9e1b2f4a6c-",
                           "0f8e2c4a-9b1d-4e6f-a3c5_7d9e1b2f4a6c", "0f8e2c4g-9b1d-4e6f-a3c5-7d9e1b2f4a6c",
                           "../../../../../../../../../../../tmp", ""}) {
    EXPECT_FALSE(is_share_id(text)) << text;
  }
}

TEST(ShareRequestReader, AcceptedAndRefusedForms) {
  using Files = std::vector<ShareFile>;
  struct Case {
    const char* text;
    std::optional<ShareRequest> request;
  } cases[] = {
      {R"({"subject":"Hi","body":"b","files":[{"name":"a.txt","type":"text/plain"}]})",
       ShareRequest{"Hi", "b", Files{{"a.txt", "text/plain"}}}},
      {R"({"subject":null,"body":null,"files":[]})", ShareRequest{}},
      {"{}", ShareRequest{}},
      {R"({"files":[{"name":"a"}],"extra":1})", ShareRequest{std::nullopt, std::nullopt, Files{{"a", ""}}}},
      {R"(["S",null])", ShareRequest{"S", std::nullopt, {}}},
      {R"(["S","B",[["a"],["b","image/png"],{"name":"c"}]])",
       ShareRequest{"S", "B", Files{{"a", ""}, {"b", "image/png"}, {"c", ""}}}},
      {" \n{\"subject\":\"x\"}\n ", ShareRequest{"x", std::nullopt, {}}},
      // Refused: duplicates, wrong types, trailing text, array lengths.
      {R"({"subject":"a","subject":"b"})", std::nullopt},
      {R"({"files":[{"name":"a","name":"b"}]})", std::nullopt},
      {R"({"subject":1})", std::nullopt},
      {R"({"files":null})", std::nullopt},
      {R"({"files":[{"name":"a","type":null}]})", std::nullopt},
      {R"({"files":[{"type":"text/plain"}]})", std::nullopt},
      {R"({"files":[{"name":7}]})", std::nullopt},
      {R"({"subject":"a"} x)", std::nullopt},
      {R"({"subject":"a"}{})", std::nullopt},
      {R"(["S"])", std::nullopt},
      {R"(["S","B",[],1])", std::nullopt},
      {R"(["S","B",[[]]])", std::nullopt},
      {R"(["S","B",[["a","t","u"]]])", std::nullopt},
      {"\"text\"", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto read = parse_share_request(c.text);
    if (c.request) {
      ASSERT_TRUE(read) << c.text << ": " << read.error();
      EXPECT_EQ(*read, *c.request) << c.text;
    } else {
      EXPECT_FALSE(read) << c.text;
    }
  }
}

TEST(ShareRequestReader, AcceptanceRulesAndTheTwentyFileLimit) {
  TempFolder temp;
  const fs::path share = temp.path() / kId;
  fs::create_directory(share);
  fs::create_directory(temp.path() / "outside");
  write_file(temp.path() / "outside" / "secret", "x");
  std::string files;
  for (int i = 1; i <= 25; ++i) {
    const std::string name = "f" + std::to_string(i);
    if (i == 3) {
      fs::create_directory(share / name);
    } else if (i == 5) {
      fs::create_symlink(temp.path() / "outside" / "secret", share / name);
    } else {
      write_file(share / name, std::string(static_cast<std::size_t>(i), 'x'));
    }
    files += (i > 1 ? "," : "") + std::string("{\"name\":\"") + name + "\",\"type\":\"t" + std::to_string(i) + "\"}";
  }
  write_file(share / "request.json", R"({"subject":"S","body":null,"files":[)" + files + "]}");
  auto read = read_share_request(share);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->request, (MailRequest{std::nullopt, "S", std::nullopt, {}}));
  std::vector<std::string> names;
  for (const auto& file : read->files) names.push_back(file.name);
  std::vector<std::string> expected{"f1", "f2", "f4"};
  for (int i = 6; i <= 22; ++i) expected.push_back("f" + std::to_string(i));
  EXPECT_EQ(names, expected);
  EXPECT_EQ(read->files[2].size, 4u);
  EXPECT_EQ(read->files[2].type, "t4");
  EXPECT_EQ(read->files[2].path, share / "f4");

  // The name rules and the size limit, one record at a time.
  write_sparse(share / "exact.bin", kMaxShareFileBytes);
  write_sparse(share / "over.bin", kMaxShareFileBytes + 1);
  write_file(share / ".hidden", "x");
  write_file(share / "Résumé été.pdf", "x");
  mkfifo((share / "pipe").c_str(), 0600);
  struct Rule {
    std::string name;
    bool accepted;
  } rules[] = {
      {"exact.bin", true}, {"over.bin", false}, {"", false}, {".hidden", false}, {"..", false},
      {"Résumé été.pdf", true}, {"f1/", false}, {"../outside/secret", false}, {"/etc/hostname", false},
      {std::string("f1\0x", 4), false}, {"pipe", false}, {"missing", false}, {"f3", false}, {"f5", false},
  };
  auto folder = open_share_folder(share);
  ASSERT_TRUE(folder);
  for (const auto& rule : rules) {
    auto accepted = accept_share_file(*folder, ShareFile{rule.name, ""});
    EXPECT_EQ(accepted.has_value(), rule.accepted) << rule.name;
    if (accepted && rule.name == "exact.bin") {
      EXPECT_EQ(accepted->size, kMaxShareFileBytes);
    }
  }
}

TEST(ShareRequestReader, UnreadableRequestFiles) {
  TempFolder temp;
  EXPECT_FALSE(read_share_request(temp.path()));  // no request.json
  fs::create_directory(temp.path() / "request.json");
  EXPECT_FALSE(read_share_request(temp.path()));
  fs::remove(temp.path() / "request.json");
  mkfifo((temp.path() / "request.json").c_str(), 0600);  // a pipe must not hold the intake
  EXPECT_FALSE(read_share_request(temp.path()));
}

// Nothing outside the share folder is read through a link put in the hand-over: not the folder, not
// request.json, not a shared file, and not a file linked in under a second name.
TEST(ShareRequestReader, NothingIsReachedThroughALink) {
  TempFolder temp;
  const fs::path shares = temp.path() / "Shares";
  const fs::path outside = temp.path() / "outside";
  fs::create_directories(shares);
  fs::create_directories(outside);
  const std::string request = R"({"subject":"outside","files":[{"name":"secret"}]})";
  write_file(outside / "request.json", request);
  write_file(outside / "secret", "not yours");

  struct Case {
    const char* what;
    std::function<void(const fs::path& folder)> plant;
    bool readable;
    std::vector<std::string> accepted;
  } cases[] = {
      {"a plain hand-over", [&](const fs::path& f) {
         fs::create_directory(f);
         write_file(f / "request.json", request);
         write_file(f / "secret", "shared");
       }, true, {"secret"}},
      {"the folder is a link", [&](const fs::path& f) { fs::create_directory_symlink(outside, f); }, false, {}},
      {"request.json is a link", [&](const fs::path& f) {
         fs::create_directory(f);
         fs::create_symlink(outside / "request.json", f / "request.json");
       }, false, {}},
      {"request.json has a second name outside", [&](const fs::path& f) {
         fs::create_directory(f);
         fs::create_hard_link(outside / "request.json", f / "request.json");
       }, false, {}},
      {"the file is a link", [&](const fs::path& f) {
         fs::create_directory(f);
         write_file(f / "request.json", request);
         fs::create_symlink(outside / "secret", f / "secret");
       }, true, {}},
      {"the file has a second name outside", [&](const fs::path& f) {
         fs::create_directory(f);
         write_file(f / "request.json", request);
         fs::create_hard_link(outside / "secret", f / "secret");
       }, true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path folder = shares / kId;
    c.plant(folder);
    auto read = read_share_request(folder);
    EXPECT_EQ(read.has_value(), c.readable);
    if (read) {
      std::vector<std::string> names;
      for (const auto& file : read->files) names.push_back(file.name);
      EXPECT_EQ(names, c.accepted);
    }
    fs::remove_all(folder);
  }
}

TEST(ShareRequestReader, ARequestLargerThanAnyShareNeedsIsUnreadable) {
  TempFolder temp;
  // Valid JSON either way: an object followed by white space up to the size.
  for (const std::uint64_t size : {kMaxShareRequestBytes, kMaxShareRequestBytes + 1}) {
    std::string text = R"({"subject":"big"})";
    text.resize(size, ' ');
    write_file(temp.path() / "request.json", text);
    EXPECT_EQ(read_share_request(temp.path()).has_value(), size == kMaxShareRequestBytes) << size;
  }
}

// A container with share folders in it, as the Share tool writes them.
struct Shares {
  TempFolder temp;
  fs::path container = temp.path() / "Shares";
  Shares() { fs::create_directory(container); }

  fs::path share(const std::string& id, const std::string& request_json,
                 const std::vector<std::pair<std::string, std::string>>& files = {}) {
    const fs::path folder = container / id;
    fs::create_directory(folder);
    for (const auto& [name, text] : files) write_file(folder / name, text);
    write_file(folder / "request.json", request_json);
    return folder;
  }
};

std::string link_of(const std::string& id) { return "com.glintmere.desktop.share:" + id; }

TEST(MailRequestQueue, SharesAndLinksBecomeRequestsWithRunWideFileIds) {
  Shares shares;
  shares.share(kId, R"({"subject":"Photos","body":"Look\n\"here\" — ünïcode","files":[{"name":"a.jpg","type":"image/jpeg"},{"name":"b.txt","type":""}]})",
               {{"a.jpg", "jpeg!"}, {"b.txt", ""}});
  const fs::path text_only = shares.share(kId2, R"({"subject":null,"body":"just text","files":[{"name":"gone"}]})");
  Waiting waiting;
  EXPECT_EQ(queue_mail_links(waiting, shares.container,
                             {"/usr/bin/glintmere-desktop", " mailto:ann@example.com ", link_of(kId), link_of(kId2),
                              "https://example.com", link_of("aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee")}),
            3u);
  // A share without an accepted file is queued with its text, and its folder goes at once.
  EXPECT_FALSE(fs::exists(text_only));
  EXPECT_EQ(waiting.files.size(), 2u);
  EXPECT_EQ(waiting.files.at("file-2").path, shares.container / kId / "b.txt");

  EXPECT_EQ(take_mail_requests(waiting),
            R"([{"link":"mailto:ann@example.com","subject":null,"body":null,"files":[]},)"
            R"({"link":null,"subject":"Photos","body":"Look\n\"here\" — ünïcode","files":[)"
            R"({"id":"file-1","name":"a.jpg","type":"image/jpeg","size":5},{"id":"file-2","name":"b.txt","type":"","size":0}]},)"
            R"({"link":null,"subject":null,"body":"just text","files":[]}])");
  EXPECT_EQ(take_mail_requests(waiting), "[]");
  EXPECT_EQ(waiting.files.size(), 2u);  // taking leaves the files readable

  // The same link again: new ids, counted on from the last, naming the same files.
  EXPECT_EQ(queue_mail_links(waiting, shares.container, {link_of(kId)}), 1u);
  EXPECT_EQ(waiting.requests.back().files.at(0).id, "file-3");
  EXPECT_EQ(waiting.requests.back().files.at(1).id, "file-4");
}

TEST(MailRequestQueue, WithoutAContainerShareLinksAreIgnored) {
  Waiting waiting;
  EXPECT_EQ(queue_mail_links(waiting, std::nullopt, {link_of(kId), "mailto:a@b.c"}), 1u);
  EXPECT_EQ(waiting.requests.size(), 1u);
}

TEST(MailRequestQueue, AnUnreadableRequestQueuesNothingAndLeavesTheFolder) {
  Shares shares;
  const fs::path folder = shares.share(kId, R"({"subject":"a","subject":"b"})", {{"a.txt", "x"}});
  Waiting waiting;
  EXPECT_EQ(queue_mail_links(waiting, shares.container, {link_of(kId)}), 0u);
  EXPECT_TRUE(fs::exists(folder / "a.txt"));
}

TEST(MailRequestQueue, TheEleventhRequestPushesOutTheOldestWithItsFiles) {
  Shares shares;
  shares.share(kId, R"({"files":[{"name":"a.txt"}]})", {{"a.txt", "x"}});
  Waiting waiting;
  std::vector<std::string> texts{link_of(kId)};
  for (int i = 1; i <= 10; ++i) texts.push_back("mailto:n" + std::to_string(i) + "@example.com");
  EXPECT_EQ(queue_mail_links(waiting, shares.container, texts), 11u);
  ASSERT_EQ(waiting.requests.size(), kMaxWaitingRequests);
  EXPECT_EQ(waiting.requests.front().link, "mailto:n1@example.com");
  EXPECT_TRUE(waiting.files.empty());
  EXPECT_TRUE(fs::exists(shares.container / kId / "a.txt"));  // left for the start-up sweep
}

TEST(ShareFolders, StaleSweepByAgeNameAndKind) {
  Shares shares;
  const auto now = std::chrono::system_clock::now();
  const fs::path& c = shares.container;
  TempFolder target;
  write_file(target.path() / "keep.txt", "x");
  struct Entry {
    std::string name;
    std::chrono::nanoseconds age;
    enum { Folder, File, Link } kind;
    bool stays;
  } entries[] = {
      {"00000000-0000-4000-8000-000000000001", std::chrono::seconds(86400), Entry::Folder, true},
      {"00000000-0000-4000-8000-000000000002", std::chrono::seconds(86400) + std::chrono::nanoseconds(1), Entry::Folder, false},
      {"00000000-0000-4000-8000-000000000003", std::chrono::seconds(86401), Entry::Folder, false},
      {"00000000-0000-4000-8000-000000000004", std::chrono::seconds(10), Entry::Folder, true},
      {"00000000-0000-4000-8000-000000000005", -std::chrono::seconds(3600), Entry::Folder, true},  // in the future
      {"00000000-0000-4000-8000-000000000006", std::chrono::hours(100), Entry::File, true},
      {"00000000-0000-4000-8000-000000000007", std::chrono::hours(100), Entry::Link, false},
      {".DS_Store", std::chrono::hours(100), Entry::File, true},
      {"00000000-0000-4000-8000-00000000000A", std::chrono::hours(100), Entry::Folder, true},  // upper case
      {"old-folder", std::chrono::hours(100), Entry::Folder, true},
      // A removal cut short leaves its folder under the private name, swept like a share folder.
      {".removing-00000000-0000-4000-8000-000000000008-3", std::chrono::seconds(86401), Entry::Folder, false},
      {".removing-00000000-0000-4000-8000-000000000009-4", std::chrono::seconds(86400), Entry::Folder, true},
      {".removing-old-folder-5", std::chrono::hours(100), Entry::Folder, true},
      {".removing-00000000-0000-4000-8000-00000000000b-", std::chrono::hours(100), Entry::Folder, true},
  };
  for (const auto& e : entries) {
    const fs::path path = c / e.name;
    if (e.kind == Entry::Folder) {
      fs::create_directories(path / "inner");
      write_file(path / "inner" / "f", "x");
      fs::create_symlink(target.path(), path / "link-out");
    } else if (e.kind == Entry::File) {
      write_file(path, "x");
    } else {
      fs::create_symlink(target.path(), path);
    }
    const auto modified = (now - e.age).time_since_epoch();
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(modified);
    timespec times[2];
    times[0].tv_sec = times[1].tv_sec = secs.count();
    times[0].tv_nsec = times[1].tv_nsec = std::chrono::duration_cast<std::chrono::nanoseconds>(modified - secs).count();
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << e.name;
  }
  remove_stale_shares_in(c, now);
  for (const auto& e : entries) EXPECT_EQ(fs::exists(fs::symlink_status(c / e.name)), e.stays) << e.name;
  // Neither the removed link nor the links inside removed folders were followed.
  EXPECT_TRUE(fs::exists(target.path() / "keep.txt"));
}

TEST(ShareFolders, RemovalNeverFollowsALink) {
  TempFolder temp;
  TempFolder target;
  write_file(target.path() / "keep.txt", "x");
  const fs::path link = temp.path() / "link";
  fs::create_symlink(target.path(), link);
  remove_share_folder(link);
  EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
  EXPECT_TRUE(fs::exists(target.path() / "keep.txt"));

  const fs::path plain = temp.path() / "plain";
  write_file(plain, "x");
  remove_share_folder(plain);
  EXPECT_TRUE(fs::exists(plain));

  const fs::path folder = temp.path() / "folder";
  fs::create_directories(folder / "a" / "b");
  fs::create_symlink(target.path(), folder / "a" / "b" / "out");
  fs::create_symlink(target.path() / "keep.txt", folder / "file-link");
  remove_share_folder(folder);
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder)));
  EXPECT_TRUE(fs::exists(target.path() / "keep.txt"));
  // Nothing is left under the name the folder was removed from.
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(temp.path())) left.push_back(entry.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"plain"});
}

TEST(ShareFolders, TheContainerLiesInTheHomeFolder) {
  TempFolder home;
  const char* old_home = std::getenv("HOME");
  const std::string saved = old_home ? old_home : "";
  setenv("HOME", home.path().c_str(), 1);
  auto container = group_container();
  setenv("HOME", saved.c_str(), 1);
  ASSERT_TRUE(container);
  EXPECT_EQ(*container, home.path() / "Library" / "Group Containers" / "R7KX2QM4TD.com.glintmere.desktop" / "Shares");
  struct stat status {};
  ASSERT_EQ(stat(container->parent_path().c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700u);
  EXPECT_FALSE(fs::exists(*container));  // "Shares" is the Share tool's to make
}

}  // namespace
}  // namespace glintmere
