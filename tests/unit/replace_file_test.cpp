// Replacing a whole file: the bytes, the permission bits, what a killed writer leaves behind, and the
// system's texts.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "shell/files/replace_file.hpp"
#include "temp_folder.hpp"

namespace glintmere::files {
namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

mode_t mode_of(const fs::path& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

TEST(ReplaceFile, WritesTheBytesAndKeepsAnExistingFilesPermissions) {
  testing::TempFolder folder;
  const fs::path file = folder.path() / "look.json";
  const mode_t mask = ::umask(022);
  for (auto durability : {Durability::Flushed, Durability::Cached}) {
    fs::remove(file);
    ASSERT_TRUE(replace_file(file, std::string("a\0b", 3), 0666, durability));
    EXPECT_EQ(read_text(file), std::string("a\0b", 3));
    EXPECT_EQ(mode_of(file), 0644u) << "0666 less the umask";
    ::chmod(file.c_str(), 0600);
    ASSERT_TRUE(replace_file(file, "", 0666, durability));
    EXPECT_EQ(read_text(file), "");
    EXPECT_EQ(mode_of(file), 0600u);
  }
  ::umask(mask);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1) << "no temporary file left";
}

TEST(ReplaceFile, WhatAKilledWriterLeftIsNotWrittenThrough) {
  testing::TempFolder folder;
  const fs::path file = folder.path() / "look.json";
  const fs::path elsewhere = folder.path() / "elsewhere";
  std::ofstream(elsewhere) << "keep me";
  fs::create_symlink(elsewhere, file.string() + ".tmp");
  ASSERT_TRUE(replace_file(file, "new"));
  EXPECT_EQ(read_text(file), "new");
  EXPECT_EQ(read_text(elsewhere), "keep me");
  EXPECT_FALSE(fs::exists(fs::symlink_status(file.string() + ".tmp")));
}

TEST(ReplaceFile, TheSystemsTextNamesTheFile) {
  testing::TempFolder folder;
  const fs::path missing = folder.path() / "no-folder" / "f";
  EXPECT_EQ(replace_file(missing, "x").error(), "cannot write " + missing.string() + ": No such file or directory");
  const fs::path taken = folder.path() / "taken";
  fs::create_directories(taken / "inside");
  EXPECT_EQ(replace_file(taken, "x").error(), "cannot replace " + taken.string() + ": Is a directory");
  EXPECT_FALSE(fs::exists(taken.string() + ".tmp"));
  EXPECT_TRUE(fs::is_directory(taken / "inside"));
}

}  // namespace
}  // namespace glintmere::files
