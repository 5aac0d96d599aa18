// Replacing a whole file: the bytes, the permission bits, what a killed writer leaves behind, and the
// system's texts.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>
#include <vector>

#include "shell/files/replace_file.hpp"
#include "temp_folder.hpp"

namespace glintmere::files {
namespace {

namespace fs = std::filesystem;

// Reads in binary mode, so embedded NUL bytes survive the comparison with "a\0b".
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The zero-initialised stat gives 0 if the call fails. The 07777 mask keeps the permission,
// setuid, setgid and sticky bits and drops the file-type bits.
mode_t mode_of(const fs::path& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

TEST(ReplaceFile, WritesTheBytesAndKeepsAnExistingFilesPermissions) {
  testing::TempFolder folder;
  const fs::path file = folder.path() / "look.json";
  // Fixing the umask makes the new file's mode predictable: 0666 & ~022 = 0644. The old mask is
  // restored after the loop.
  const mode_t mask = ::umask(022);
  for (auto durability : {Durability::Flushed, Durability::Cached}) {
    // Removing the file makes the first write of each pass create a new one.
    fs::remove(file);
    // The length argument keeps the NUL in the middle; a plain C string would stop at it.
    ASSERT_TRUE(replace_file(file, std::string("a\0b", 3), 0666, durability));
    EXPECT_EQ(read_text(file), std::string("a\0b", 3));
    EXPECT_EQ(mode_of(file), 0644u) << "0666 less the umask";
    ::chmod(file.c_str(), 0600);
    // On an existing file the chmod'ed 0600 is kept instead of the 0666 argument.
    ASSERT_TRUE(replace_file(file, "", 0666, durability));
    EXPECT_EQ(read_text(file), "");
    EXPECT_EQ(mode_of(file), 0600u);
  }
  ::umask(mask);
  // Only the target itself is left in the folder, with no temporary file beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1) << "no temporary file left";
}

TEST(ReplaceFile, WhatAKilledWriterLeftIsNotWrittenThrough) {
  testing::TempFolder folder;
  const fs::path file = folder.path() / "look.json";
  const fs::path elsewhere = folder.path() / "elsewhere";
  std::ofstream(elsewhere) << "keep me";
  // A leftover ".tmp" link stands for what a killed writer might leave. The write must not go
  // through it, and the link is gone afterward.
  fs::create_symlink(elsewhere, file.string() + ".tmp");
  ASSERT_TRUE(replace_file(file, "new"));
  EXPECT_EQ(read_text(file), "new");
  EXPECT_EQ(read_text(elsewhere), "keep me");
  EXPECT_FALSE(fs::exists(fs::symlink_status(file.string() + ".tmp")));
}

TEST(ReplaceFile, TheSystemsTextNamesTheFile) {
  testing::TempFolder folder;
  const fs::path missing = folder.path() / "no-folder" / "f";
  // A temporary file that cannot be made gives "cannot write". A final step that fails, here on a
  // directory, gives "cannot replace". Both texts end with the system's message.
  EXPECT_EQ(replace_file(missing, "x").error(), "cannot write " + missing.string() + ": No such file or directory");
  const fs::path taken = folder.path() / "taken";
  fs::create_directories(taken / "inside");
  EXPECT_EQ(replace_file(taken, "x").error(), "cannot replace " + taken.string() + ": Is a directory");
  // Nothing is left behind, and the directory's contents are untouched.
  EXPECT_FALSE(fs::exists(taken.string() + ".tmp"));
  EXPECT_TRUE(fs::is_directory(taken / "inside"));
}

TEST(ReplaceFile, ALinkFollowedStaysALinkAndItsFileIsReplaced) {
  testing::TempFolder folder;
  const fs::path config = folder.path() / "config";
  const fs::path dotfiles = folder.path() / "dotfiles";
  fs::create_directories(config);
  fs::create_directories(dotfiles);
  const fs::path file = config / "look.json";
  struct Case {
    const char* what;
    std::vector<std::pair<fs::path, fs::path>> links;  // name, where it points
    fs::path written;                                  // the file that gets the bytes
  } cases[] = {
      {"absolute", {{file, dotfiles / "look.json"}}, dotfiles / "look.json"},
      {"relative to the link's folder", {{file, "../dotfiles/look.json"}}, dotfiles / "look.json"},
      {"a chain", {{file, dotfiles / "hop"}, {dotfiles / "hop", "look.json"}}, dotfiles / "look.json"},
      {"leading nowhere yet", {{file, dotfiles / "new.json"}}, dotfiles / "new.json"},
  };
  for (const Case& c : cases) {
    for (const auto& [name, target] : c.links) fs::create_symlink(target, name);
    // Only the cases whose target is named look.json get an existing file, with mode 0604. The
    // "new.json" case starts with no target.
    const bool existed = c.written.filename() == "look.json";
    if (existed) {
      std::ofstream(c.written) << "old";
      ::chmod(c.written.c_str(), 0604);
    }
    // Links::follow writes to the end of the chain and keeps every link as it was.
    ASSERT_TRUE(replace_file(file, "new", 0666, Durability::Flushed, Links::follow)) << c.what;
    for (const auto& [name, target] : c.links) {
      EXPECT_TRUE(fs::is_symlink(name)) << c.what;
      EXPECT_EQ(fs::read_symlink(name), target) << c.what;
    }
    EXPECT_EQ(read_text(c.written), "new") << c.what;
    if (existed) {
      EXPECT_EQ(mode_of(c.written), 0604u) << c.what << ": the file keeps its permission bits";
    }
    // No temporary file is left beside either the final target or the link.
    EXPECT_FALSE(fs::exists(fs::symlink_status(c.written.string() + ".tmp"))) << c.what;
    EXPECT_FALSE(fs::exists(fs::symlink_status(file.string() + ".tmp"))) << c.what;
    // Links and target are removed, so the next case starts empty.
    for (const auto& [name, target] : c.links) fs::remove(name);
    fs::remove(c.written);
  }
}

TEST(ReplaceFile, ALinkThatCannotBeFollowedIsLeftAsItIs) {
  testing::TempFolder folder;
  const fs::path file = folder.path() / "look.json";
  // Into a folder that is not there: nothing is made on the way.
  fs::create_symlink(folder.path() / "gone" / "look.json", file);
  EXPECT_EQ(replace_file(file, "new", 0666, Durability::Cached, Links::follow).error(),
            "cannot write " + (folder.path() / "gone" / "look.json").string() + ": No such file or directory");
  EXPECT_EQ(fs::read_symlink(file), folder.path() / "gone" / "look.json");
  EXPECT_FALSE(fs::exists(folder.path() / "gone"));
  fs::remove(file);
  // Round and round.
  fs::create_symlink("other", file);
  fs::create_symlink("look.json", folder.path() / "other");
  EXPECT_EQ(replace_file(file, "new", 0666, Durability::Cached, Links::follow).error(),
            "cannot write " + file.string() + ": Too many levels of symbolic links");
  EXPECT_EQ(fs::read_symlink(file), "other");
  // The two entries are the two links; no temporary file is left.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 2);
}

TEST(ReplaceFile, ALinkNotFollowedIsReplacedAndWhereItLedIsKept) {
  testing::TempFolder folder;
  const fs::path file = folder.path() / "icon.png";
  const fs::path elsewhere = folder.path() / "someone-elses.png";
  std::ofstream(elsewhere) << "keep me";
  // Without follow, the link itself is replaced by a regular file, and the file it pointed at
  // keeps its bytes.
  fs::create_symlink(elsewhere, file);
  ASSERT_TRUE(replace_file(file, "new"));
  EXPECT_FALSE(fs::is_symlink(file));
  EXPECT_EQ(read_text(file), "new");
  EXPECT_EQ(read_text(elsewhere), "keep me");
}

}  // namespace
}  // namespace glintmere::files
