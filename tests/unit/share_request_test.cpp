// The hand-over folder writer: the request's folder, safe and unique file names, which files are
// taken, their copies and MIME types, the subject and body, and the record written as request.json.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <expected>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "share/file_names.hpp"
#include "share/glintmere_share_request.hpp"
#include "tests/unit/file_text.hpp"
#include "tests/unit/share_doubles.hpp"

namespace glintmere::share {
namespace {

namespace fs = std::filesystem;
namespace ext = platform::extension;
using testing::FakeSystem;
using testing::LogCapture;
using testing::read_text;
using testing::write_text;

std::string repeat(const std::string& piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

void write_sparse(const fs::path& path, std::uintmax_t size) {
  write_text(path, "");
  fs::resize_file(path, size);
}

platform::Error share_error(const std::string& text) {
  return platform::Error{testing::kShareIdentifier, 1, text};
}

// A request made by requestWithError in a fake container.
struct Fixture {
  FakeSystem fake;
  ext::ExtensionSystem system = fake.system();
  std::unique_ptr<GlintmereShareRequest> request = [this] {
    auto made = GlintmereShareRequest::requestWithError(system);
    EXPECT_TRUE(made.has_value());
    return made ? std::move(*made) : nullptr;
  }();
  fs::path sources = [this] {
    fs::create_directories(fake.root() / "sources");
    return fake.root() / "sources";
  }();
};

TEST(ShareRequest, MadeInTheGroupContainerUnderALowerCaseShareId) {
  FakeSystem fake;
  fake.uuids = {"0F8E2C4A-9B1D-4E6F-A3C5-7D9E1B2F4A6C"};
  auto system = fake.system();
  auto request = GlintmereShareRequest::requestWithError(system);
  ASSERT_TRUE(request) << platform::log_text(request.error());
  EXPECT_EQ((*request)->identifier(), "0f8e2c4a-9b1d-4e6f-a3c5-7d9e1b2f4a6c");
  EXPECT_EQ((*request)->directory(), fake.shares() / "0f8e2c4a-9b1d-4e6f-a3c5-7d9e1b2f4a6c");
  EXPECT_TRUE(fs::is_directory((*request)->directory()));
  EXPECT_EQ((*request)->fileCount(), 0u);
  EXPECT_EQ(fake.entitlement_keys, std::vector<std::string>{"com.apple.security.application-groups"});
  EXPECT_EQ(fake.asked_groups, std::vector<std::string>{testing::kGroup});

  (*request)->discard();
  EXPECT_FALSE(fs::exists((*request)->directory()));
  EXPECT_TRUE(fs::is_directory(fake.shares())) << "only the share's own folder goes";
}

TEST(ShareRequest, NoGroupOrNoContainerIsTheContainerError) {
  using Kind = platform::PlistValue::Kind;
  const platform::PlistValue group{Kind::String, testing::kGroup, {}};
  struct Case {
    const char* what;
    std::optional<platform::PlistValue> entitlement;
    bool container;
  } cases[] = {
      {"no entitlement", std::nullopt, true},
      {"a string, not an array", group, true},
      {"an empty array", platform::PlistValue{Kind::Array, {}, {}}, true},
      {"first element not a string", platform::PlistValue{Kind::Array, {}, {platform::PlistValue{}, group}}, true},
      {"no container", platform::PlistValue{Kind::Array, {}, {group}}, false},
  };
  for (const auto& c : cases) {
    FakeSystem fake;
    fake.groups = c.entitlement;
    fake.container_available = c.container;
    auto system = fake.system();
    auto request = GlintmereShareRequest::requestWithError(system);
    ASSERT_FALSE(request) << c.what;
    EXPECT_EQ(request.error(), share_error("The Glintmere app group container is not available.")) << c.what;
    EXPECT_FALSE(fs::exists(fake.shares())) << c.what;
  }
}

TEST(ShareRequest, AFolderThatCannotBeMadeIsAFileError) {
  FakeSystem fake;
  fs::create_directories(fake.container());
  write_text(fake.shares(), "a plain file where Shares belongs");
  auto system = fake.system();
  auto request = GlintmereShareRequest::requestWithError(system);
  ASSERT_FALSE(request);
  EXPECT_EQ(request.error().domain, "NSPOSIXErrorDomain");
  EXPECT_EQ(request.error().code, ENOTDIR);
  EXPECT_EQ(platform::localized_description(request.error()),
            "The folder “Shares” could not be made: " + platform::errno_text(ENOTDIR) + ".");
}

TEST(ShareFileNames, TruncatedKeepsWholeCharactersWithinTheDecomposedBudget) {
  const std::string e_acute = "\u00e9";             // 2 bytes, 3 decomposed
  const std::string e_combining = "e\u0301";        // one character of 3 bytes
  const std::string flag = "\U0001F1EB\U0001F1F7";  // one character of 8 bytes
  struct Case {
    std::string text;
    std::size_t budget;
    std::string kept;
  } cases[] = {
      {"abc", 2, "ab"},
      {"abc", 3, "abc"},
      {"abc", 0, ""},
      {e_acute + e_acute, 5, e_acute},
      {e_acute + e_acute, 6, e_acute + e_acute},
      {e_combining, 2, ""},
      {"ab" + flag, 9, "ab"},
      {"ab" + flag, 10, "ab" + flag},
      // The walk stops at the first character that does not fit, even if a later one would.
      {"a" + e_acute + "b", 3, "a"},
      // Kept as written: a precomposed character is not decomposed in the result.
      {e_acute + "x", 4, e_acute + "x"},
      // KELVIN SIGN decomposes to one byte but takes three as written.
      {"\u212a\u212a", 5, "\u212a"},
  };
  for (const auto& c : cases) EXPECT_EQ(Truncated(c.text, c.budget), c.kept) << c.text << " / " << c.budget;
}

TEST(ShareFileNames, UniqueNamesAreSafeAndDistinct) {
  const std::string e_acute = "\u00e9";
  const std::string e_combining = "e\u0301";
  const std::string letters300 = std::string(300, 'q');
  // In order: each proposal is made unique against every name handed out before it.
  struct Case {
    std::string proposed;
    std::string unique;
  } cases[] = {
      {"a.txt", "a.txt"},
      {"A.txt", "A (2).txt"},
      {"a.TXT", "a (3).TXT"},
      {"a/b:c", "a-b-c"},
      {"..hidden", "hidden"},
      {"", "Attachment"},
      {"...", "Attachment (2)"},
      {"   .txt", "txt"},  // trimmed first, then the dot goes, leaving no extension
      {"\u3000 spaced name.txt \u2003", "spaced name.txt"},
      {"name.txt\t", "name.txt-"},  // a tab is a control character before it is white space
      {"\ttab\nline\u200bjoin.txt", "-tab-line-join.txt"},  // control and format characters become "-"
      {"archive.tar.gz", "archive.tar.gz"},
      {"trailing.", "trailing."},
      {e_acute + ".txt", e_acute + ".txt"},
      {e_combining + ".txt", e_combining + " (2).txt"},  // the same name in another form clashes
      {"\u00c5.txt", "\u00c5.txt"},
      {"a\u030a.TXT", "a\u030a (2).TXT"},  // case and form together
      {letters300 + ".pdf", std::string(196, 'q') + ".pdf"},
      {letters300 + ".pdf", std::string(192, 'q') + " (2).pdf"},
      {repeat(e_acute, 100) + ".txt", repeat(e_acute, 65) + ".txt"},
      // An extension of 17 characters is part of the stem, and the whole name is cut to 200 bytes.
      {std::string(190, 'x') + ".abcdefghijklmnopq", std::string(190, 'x') + ".abcdefghi"},
      {std::string(190, 'y') + ".abcdefghijklmnop", std::string(183, 'y') + ".abcdefghijklmnop"},
      // The whole character that does not fit goes, not half of it.
      {std::string(195, 'f') + "\U0001F1EB\U0001F1F7.txt", std::string(195, 'f') + ".txt"},
      {std::string(194, 'g') + e_combining + ".txt", std::string(194, 'g') + ".txt"},
      // A first character alone larger than the budget leaves no stem: the name falls back.
      {"e" + repeat("\u0301", 150) + ".txt", "Attachment.txt"},
      {repeat("\u212a", 100), repeat("\u212a", 66)},
  };
  Fixture f;
  for (const auto& c : cases) {
    const std::string unique = f.request->uniqueName(c.proposed);
    EXPECT_EQ(unique, c.unique) << c.proposed;
    EXPECT_LE(unique.size(), kNameBudget) << c.proposed;
  }
}

TEST(ShareRequest, OnlyRegularFilesWithinTheLimitsAreCopied) {
  Fixture f;
  LogCapture log;
  const fs::path& in = f.sources;
  write_text(in / "target.txt", "target");
  fs::create_symlink(in / "target.txt", in / "link.txt");
  fs::create_directory(in / "folder");
  ASSERT_EQ(mkfifo((in / "pipe").c_str(), 0600), 0);
  write_sparse(in / "edge.bin", 52428800);
  write_sparse(in / "over.bin", 52428801);

  struct Case {
    const char* name;
    bool copied;
    std::string log;
  } cases[] = {
      {"link.txt", false, "skipped link.txt ((null) bytes, 0 files taken)"},
      {"folder", false, "skipped folder ((null) bytes, 0 files taken)"},
      {"pipe", false, "skipped pipe ((null) bytes, 0 files taken)"},
      {"over.bin", false, "skipped over.bin (52428801 bytes, 0 files taken)"},
      {"edge.bin", true, ""},
  };
  for (const auto& c : cases) {
    const auto before = log.messages().size();
    auto added = f.request->addFile(in / c.name, c.name, std::nullopt);
    ASSERT_TRUE(added) << c.name << ": " << platform::log_text(added.error());
    ASSERT_TRUE(f.request->finishCopies()) << c.name;
    EXPECT_EQ(fs::exists(f.request->directory() / c.name), c.copied) << c.name;
    const auto lines = log.lines();
    if (c.log.empty()) {
      EXPECT_EQ(lines.size(), before) << c.name;
    } else {
      ASSERT_EQ(lines.size(), before + 1) << c.name;
      EXPECT_EQ(lines.back(), (LogCapture::Line{testing::kShareIdentifier, "extension", platform::LogLevel::Default, c.log}));
    }
  }
  EXPECT_EQ(f.request->fileCount(), 1u);
  EXPECT_EQ(fs::file_size(f.request->directory() / "edge.bin"), 52428800u);
  // A skipped file takes no name.
  EXPECT_EQ(f.request->uniqueName("over.bin"), "over.bin");
}

TEST(ShareRequest, TwentyFilesAtMostAndTheRestLogged) {
  Fixture f;
  LogCapture log;
  for (int i = 1; i <= 21; ++i) {
    const std::string name = "f" + std::to_string(i) + ".txt";
    write_text(f.sources / name, "n" + std::to_string(i));
    ASSERT_TRUE(f.request->addFile(f.sources / name, name, std::nullopt));
  }
  EXPECT_EQ(f.request->fileCount(), 20u);
  EXPECT_FALSE(fs::exists(f.request->directory() / "f21.txt"));
  EXPECT_EQ(log.messages(), std::vector<std::string>{"skipped f21.txt (3 bytes, 20 files taken)"});
}

TEST(ShareRequest, ACopyIsANewFileWithTheSameBytesAndTheSourceStays) {
  Fixture f;
  std::string content;
  for (unsigned i = 0; i < 300000; ++i) content += static_cast<char>((i * 7919u) % 251u);
  const fs::path source = f.sources / "Quarterly: report.bin";
  write_text(source, content);
  struct stat before {};
  ASSERT_EQ(stat(source.c_str(), &before), 0);

  ASSERT_TRUE(f.request->addFile(source, source.filename().string(), std::nullopt));
  ASSERT_TRUE(f.request->finishCopies());
  const fs::path copy = f.request->directory() / "Quarterly- report.bin";
  EXPECT_EQ(read_text(copy), content);
  EXPECT_EQ(read_text(source), content);
  struct stat copied {};
  ASSERT_EQ(lstat(copy.c_str(), &copied), 0);
  EXPECT_TRUE(S_ISREG(copied.st_mode));
  EXPECT_EQ(copied.st_nlink, 1u) << "the program refuses hard-linked files";
  EXPECT_NE(copied.st_ino, before.st_ino);
  EXPECT_EQ(copied.st_mode & 0777, 0600u);
}

// The size limit holds for what is copied, not for the size read before the copy: a file put in place
// of a small one, or grown, once its status was read is stopped at the limit, its copy removed, and it
// is skipped with the skip line naming the size the copy found; the share goes on. Files under a
// mebibyte are copied on the spot, larger ones on a thread of the copy batch.
TEST(ShareRequest, AFileThatPassesTheLimitWhileCopiedIsSkippedAndTheShareGoesOn) {
  constexpr std::uintmax_t kGrown = 60u << 20;
  constexpr std::uintmax_t kSwapped = 120u << 20;
  struct Case {
    const char* what;
    std::uintmax_t size;  // when its status is read
    bool swapped;         // else grown in place
    std::uintmax_t found;
  } cases[] = {
      {"a small file swapped for a larger one", 1024, true, kSwapped},
      {"a small file that grows", 1024, false, kGrown},
      {"a larger file swapped for one over the limit", 2u << 20, true, kSwapped},
      {"a larger file that grows", 2u << 20, false, kGrown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    LogCapture log;
    const fs::path source = f.sources / "report.pdf";
    write_sparse(source, c.size);
    write_sparse(f.sources / "larger.pdf", kSwapped);
    f.fake.after_resource_values = [&](const fs::path& file) {
      if (file != source) return;
      if (c.swapped)
        fs::rename(f.sources / "larger.pdf", source);
      else
        fs::resize_file(source, kGrown);
    };
    write_text(f.sources / "notes.txt", "notes");

    ASSERT_TRUE(f.request->addFile(source, "report.pdf", std::nullopt));
    ASSERT_TRUE(f.request->addFile(f.sources / "notes.txt", "notes.txt", std::nullopt));
    ASSERT_TRUE(f.request->write());
    EXPECT_EQ(read_text(f.request->directory() / "request.json"),
              R"({"subject":null,"body":null,"files":[{"name":"notes.txt","type":"text/plain"}]})");
    EXPECT_FALSE(fs::exists(f.request->directory() / "report.pdf"));
    EXPECT_EQ(log.messages(), std::vector<std::string>{"skipped report.pdf (" + std::to_string(c.found) +
                                                       " bytes, 0 files taken)"});
    EXPECT_EQ(f.request->fileCount(), 1u);
    EXPECT_EQ(f.request->uniqueName("report.pdf"), "report.pdf") << "a skipped file takes no name";
  }
}

// A copy on a thread of the batch that is stopped at the limit ends as if it had ended before the
// next file was looked at: it leaves its place among the twenty and its name to the files after it,
// and its skip line counts only the files taken before it.
TEST(ShareRequest, ACopyStoppedAtTheLimitLeavesItsPlaceAndItsNameToTheFilesAfterIt) {
  constexpr std::uintmax_t kGrown = 60u << 20;
  struct Case {
    const char* what;
    int before;  // small files added before the growing one
    int after;   // and after it, before a small file proposed under its name
  } cases[] = {
      {"its name", 0, 0},
      {"its place among the twenty", 3, 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    LogCapture log;
    std::vector<std::string> names;
    auto add_small = [&](const std::string& name, const std::string& text) {
      write_text(f.sources / ("small " + name), text);
      ASSERT_TRUE(f.request->addFile(f.sources / ("small " + name), name, std::nullopt));
      names.push_back(name);
    };
    for (int i = 1; i <= c.before; ++i) add_small("f" + std::to_string(i) + ".txt", "before");
    const fs::path growing = f.sources / "growing.pdf";
    write_sparse(growing, 2u << 20);
    f.fake.after_resource_values = [&](const fs::path& file) {
      if (file == growing) fs::resize_file(growing, kGrown);
    };
    ASSERT_TRUE(f.request->addFile(growing, "report.pdf", std::nullopt));
    for (int i = 1; i <= c.after; ++i) add_small("g" + std::to_string(i) + ".txt", "after");
    add_small("report.pdf", "the small report");

    ASSERT_TRUE(f.request->write());
    EXPECT_EQ(f.request->fileCount(), names.size());
    for (const std::string& name : names) EXPECT_TRUE(fs::exists(f.request->directory() / name)) << name;
    EXPECT_EQ(read_text(f.request->directory() / "report.pdf"), "the small report");
    EXPECT_EQ(log.messages(), std::vector<std::string>{"skipped report.pdf (" + std::to_string(kGrown) + " bytes, " +
                                                       std::to_string(c.before) + " files taken)"});
  }
}

TEST(ShareRequest, AFileThatCannotBeReadFailsTheShare) {
  Fixture f;
  auto added = f.request->addFile(f.sources / "missing.txt", "missing.txt", std::nullopt);
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error().domain, "NSPOSIXErrorDomain");
  EXPECT_EQ(added.error().code, ENOENT);
  EXPECT_EQ(f.request->fileCount(), 0u);
}

// Copies run on the batch's threads while later files are looked at; a failed copy must still be the
// error the share meets first, as if each copy had ended before the next file.
TEST(ShareRequest, AFailedCopyIsTheNextErrorAsIfCopiesRanInTurn) {
  const auto copy_failed = [](const char* name) {
    return platform::posix_error(EEXIST, std::string("The file “") + name + "” could not be copied: " +
                                             platform::errno_text(EEXIST) + ".");
  };
  struct Case {
    const char* what;
    std::function<std::expected<void, platform::Error>(Fixture&)> next;
  } cases[] = {
      {"a later file that is skipped logs nothing",
       [](Fixture& f) { return f.request->addFile(f.sources / "over.bin", "over.bin", std::nullopt); }},
      {"a later file that cannot be read",
       [](Fixture& f) { return f.request->addFile(f.sources / "missing.txt", "missing.txt", std::nullopt); }},
      {"a later copy that fails too",
       [](Fixture& f) -> std::expected<void, platform::Error> {
         fs::create_directory(f.request->directory() / "b.txt");
         if (auto added = f.request->addFile(f.sources / "b.txt", "b.txt", std::nullopt); !added) return added;
         return f.request->finishCopies();
       }},
      {"a later small file, copied on the spot, whose copy fails too",
       [](Fixture& f) {
         write_text(f.sources / "small.txt", "small");
         fs::create_directory(f.request->directory() / "small.txt");
         return f.request->addFile(f.sources / "small.txt", "small.txt", std::nullopt);
       }},
      {"the record", [](Fixture& f) { return f.request->write(); }},
  };
  for (const auto& c : cases) {
    Fixture f;
    LogCapture log;
    f.request->offerSubject("Hello");
    // Large enough to be copied on a thread of the request's copy batch.
    for (const char* name : {"a.txt", "b.txt", "fine.txt"}) write_sparse(f.sources / name, 3u << 20);
    write_sparse(f.sources / "over.bin", 52428801);
    // Something already in the folder where the copy of a.txt goes: the copy can not be made.
    fs::create_directory(f.request->directory() / "a.txt");
    ASSERT_TRUE(f.request->addFile(f.sources / "a.txt", "a.txt", std::nullopt)) << c.what;
    ASSERT_TRUE(f.request->addFile(f.sources / "fine.txt", "fine.txt", std::nullopt)) << c.what;

    const auto result = c.next(f);
    ASSERT_FALSE(result) << c.what;
    EXPECT_EQ(result.error(), copy_failed("a.txt")) << c.what;
    EXPECT_TRUE(log.lines().empty()) << c.what << ": " << log.messages().front();
    EXPECT_FALSE(fs::exists(f.request->directory() / "request.json")) << c.what;
    f.request->discard();
    EXPECT_FALSE(fs::exists(f.request->directory())) << c.what;
  }

  // Alone, a small file's failed copy is its own error, at once.
  Fixture f;
  write_text(f.sources / "small.txt", "small");
  fs::create_directory(f.request->directory() / "small.txt");
  const auto added = f.request->addFile(f.sources / "small.txt", "small.txt", std::nullopt);
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error(), copy_failed("small.txt"));
}

TEST(ShareRequest, MimeTypeFromTheGivenTypeElseTheContentElseTheName) {
  Fixture f;
  write_text(f.sources / "notes.txt", "plain words\n");
  write_text(f.sources / "blob", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(64, '\0'));
  write_text(f.sources / "data", "x");
  struct Case {
    const char* source;
    const char* proposed;
    std::optional<ext::UTType> type;
    std::string name;
    std::string mime;
  } cases[] = {
      {"notes.txt", "notes.txt", std::nullopt, "notes.txt", "text/plain"},
      // The content type comes from the file itself (its name, else its first bytes).
      {"blob", "picture", std::nullopt, "picture", "image/png"},
      {"data", "report.pdf", ext::kUTTypePNG, "report.pdf", "image/png"},
      // A given type without a MIME type of its own falls to the unique name's extension.
      {"data", "report.pdf", ext::kUTTypeData, "report (2).pdf", "application/pdf"},
      {"data", "report", ext::kUTTypeData, "report", ""},
      {"data", "odd.abcdefghijklmnopq", ext::kUTTypeData, "odd.abcdefghijklmnopq", ""},
      {"data", "odd.qqzz", ext::kUTTypeData, "odd.qqzz", ""},
  };
  for (const auto& c : cases) ASSERT_TRUE(f.request->addFile(f.sources / c.source, c.proposed, c.type)) << c.proposed;
  ASSERT_TRUE(f.request->write());
  std::string expected = "{\"subject\":null,\"body\":null,\"files\":[";
  for (const auto& c : cases) {
    if (expected.back() == '}') expected += ",";
    expected += "{\"name\":\"" + c.name + "\",\"type\":\"" + c.mime + "\"}";
  }
  expected += "]}";
  EXPECT_EQ(read_text(f.request->directory() / "request.json"), expected);
}

TEST(ShareRequest, SubjectAndBodyParts) {
  Fixture f;
  f.request->offerSubject(std::nullopt);
  f.request->offerSubject("Re: \"Q3\" a/b \u2013 caf\u00e9");
  f.request->offerSubject("later offers do not count");
  for (const char* part : {"  same \n", "same", " \n\t\u2028", "line one\nline two\r\n", "same\u00a0"})
    f.request->addBody(std::string(part));
  f.request->addBody(std::nullopt);
  write_text(f.sources / "a.txt", "a");
  ASSERT_TRUE(f.request->addFile(f.sources / "a.txt", "a.txt", std::nullopt));

  ASSERT_TRUE(f.request->write());
  EXPECT_EQ(read_text(f.request->directory() / "request.json"),
            "{\"subject\":\"Re: \\\"Q3\\\" a/b \u2013 caf\u00e9\",\"body\":\"same\\nline one\\nline two\","
            "\"files\":[{\"name\":\"a.txt\",\"type\":\"text/plain\"}]}");
  EXPECT_FALSE(fs::exists(f.request->directory() / "request.json.tmp"));
}

TEST(ShareRequest, WriteNeedsSomethingToSend) {
  struct Case {
    const char* what;
    std::function<void(GlintmereShareRequest&)> fill;
    std::optional<std::string> record;
  } cases[] = {
      {"nothing", [](GlintmereShareRequest&) {}, std::nullopt},
      {"a blank body", [](GlintmereShareRequest& r) { r.addBody(std::string(" \n ")); }, std::nullopt},
      {"a subject only", [](GlintmereShareRequest& r) { r.offerSubject("Hello"); },
       "{\"subject\":\"Hello\",\"body\":null,\"files\":[]}"},
      {"a body only", [](GlintmereShareRequest& r) { r.addBody(std::string("https://example.com/a/b")); },
       "{\"subject\":null,\"body\":\"https://example.com/a/b\",\"files\":[]}"},
  };
  for (const auto& c : cases) {
    Fixture f;
    c.fill(*f.request);
    auto written = f.request->write();
    const fs::path record = f.request->directory() / "request.json";
    if (c.record) {
      ASSERT_TRUE(written) << c.what;
      EXPECT_EQ(read_text(record), *c.record) << c.what;
    } else {
      ASSERT_FALSE(written) << c.what;
      EXPECT_EQ(written.error(), share_error("Nothing in this share can be sent with Glintmere.")) << c.what;
      EXPECT_FALSE(fs::exists(record)) << c.what;
      EXPECT_FALSE(fs::exists(f.request->directory() / "request.json.tmp")) << c.what;
    }
  }
}

// The record is written only when the program reads it: at most kMaxRecordBytes as written out, JSON
// escaping counted (a control character takes six bytes, a quotation mark or reverse solidus two, a
// letter outside ASCII its UTF-8 bytes). One byte more fails the share before anything is written.
TEST(ShareRequest, TheRecordIsWrittenOnlyWithinTheSizeTheProgramReads) {
  const std::string empty = R"({"subject":null,"body":"","files":[]})";
  constexpr std::uint64_t kLimit = GlintmereShareRequest::kMaxRecordBytes;
  EXPECT_EQ(kLimit, 4u * 1024 * 1024);
  struct Case {
    const char* piece;
    std::size_t written;  // bytes it takes in the record
  } cases[] = {{"\x01", 6}, {"\x1f", 6}, {"\"", 2}, {"\\", 2}, {"\u00e9", 2}, {"\u20ac", 3}, {"/", 1}, {"a", 1}};
  for (const auto& c : cases) {
    for (const std::uint64_t size : {kLimit, kLimit + 1}) {
      SCOPED_TRACE(std::string("piece ") + c.piece + ", record of " + std::to_string(size) + " bytes");
      const std::uint64_t room = size - empty.size();
      std::string body = repeat(c.piece, static_cast<int>(room / c.written)) + std::string(room % c.written, 'a');
      Fixture f;
      f.request->addBody(body);
      auto written = f.request->write();
      const fs::path record = f.request->directory() / "request.json";
      if (size <= kLimit) {
        ASSERT_TRUE(written) << platform::log_text(written.error());
        EXPECT_EQ(fs::file_size(record), size);
      } else {
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error(), share_error("The text of this share is too long for Glintmere: written out it "
                                               "takes 4194305 bytes, and Glintmere takes at most 4194304."));
        EXPECT_FALSE(fs::exists(record));
        EXPECT_FALSE(fs::exists(f.request->directory() / "request.json.tmp"));
      }
    }
  }
}

TEST(ShareRequest, AFailedRenameIsAPosixErrorAndNoRecordAppears) {
  Fixture f;
  f.request->offerSubject("Hello");
  // A folder with something in it where request.json belongs: the rename cannot replace it.
  fs::create_directories(f.request->directory() / "request.json" / "inside");
  auto written = f.request->write();
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().domain, "NSPOSIXErrorDomain");
  EXPECT_EQ(written.error().code, EISDIR);
  EXPECT_EQ(written.error().description, std::nullopt) << "an error without user info";
  EXPECT_EQ(read_text(f.request->directory() / "request.json.tmp"), "{\"subject\":\"Hello\",\"body\":null,\"files\":[]}");
  EXPECT_TRUE(fs::is_directory(f.request->directory() / "request.json"));
}

}  // namespace
}  // namespace glintmere::share
