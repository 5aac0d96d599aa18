// The hand-over folder writer: the request's folder, safe and unique file names, which files are
// taken, their copies and MIME types, the subject and body, and the record written as request.json.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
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

TEST(ShareRequest, AFileThatCannotBeReadFailsTheShare) {
  Fixture f;
  auto added = f.request->addFile(f.sources / "missing.txt", "missing.txt", std::nullopt);
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error().domain, "NSPOSIXErrorDomain");
  EXPECT_EQ(added.error().code, ENOENT);
  EXPECT_EQ(f.request->fileCount(), 0u);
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
