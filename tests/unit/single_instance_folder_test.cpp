// Where the guard keeps its socket and lock, and which folders it refuses to trust.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "shell/single_instance/private_folder.hpp"
#include "single_instance_test_support.hpp"

namespace glintmere::shell::single_instance {
namespace {

using single_instance_testing::TempFolder;
using ::testing::HasSubstr;

mode_t mode_of(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

struct ChoiceCase {
  const char* name;
  std::filesystem::path requested;
  const char* xdg;
  RuntimeFolderChoice expected;
};

TEST(RuntimeFolder, ChoosesGivenThenXdgThenFallback) {
  const ChoiceCase cases[] = {
      {"given folder wins", "/given", "/run/user/7", {"/given", false}},
      {"XDG_RUNTIME_DIR", "", "/run/user/7", {"/run/user/7", false}},
      {"unset", "", nullptr, {"/base/glintmere-runtime-1234", true}},
      {"empty", "", "", {"/base/glintmere-runtime-1234", true}},
      {"relative is ignored", "", "run/user/7", {"/base/glintmere-runtime-1234", true}},
  };
  for (const ChoiceCase& c : cases) {
    SCOPED_TRACE(c.name);
    RuntimeFolderChoice choice = choose_runtime_folder(c.requested, c.xdg, 1234, "/base");
    EXPECT_EQ(choice.path, c.expected.path);
    EXPECT_EQ(choice.fallback, c.expected.fallback);
  }
}

TEST(RuntimeFolder, FallbackIsCreatedPrivate) {
  TempFolder temp;
  ASSERT_FALSE(temp.path().empty());
  RuntimeFolderChoice choice = choose_runtime_folder("", nullptr, ::getuid(), temp.path());
  mode_t old_mask = ::umask(0);  // so the mode seen is the one asked for, not one the umask trimmed
  auto made = prepare_runtime_folder(choice);
  ::umask(old_mask);
  ASSERT_TRUE(made.has_value()) << made.error();
  EXPECT_EQ(mode_of(choice.path), 0700u);
  // A second start finds it in place.
  EXPECT_TRUE(prepare_runtime_folder(choice).has_value());
}

struct FolderCase {
  const char* name;
  mode_t mode;
  bool trusted;
  const char* reason;
};

TEST(PrivateFolder, RefusesFoldersOthersMayWrite) {
  const FolderCase cases[] = {
      {"0700", 0700, true, ""},
      {"0755, readable but not writable by others", 0755, true, ""},
      {"0770, group-writable", 0770, false, "group or others may write"},
      {"0703, other-writable", 0703, false, "group or others may write"},
      {"1777, like /tmp", 01777, false, "group or others may write"},
  };
  for (const FolderCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder temp;
    ASSERT_EQ(::chmod(temp.path().c_str(), c.mode), 0);
    auto checked = check_private_folder(temp.path(), false);
    EXPECT_EQ(checked.has_value(), c.trusted);
    if (!c.trusted && !checked) {
      EXPECT_THAT(checked.error(), HasSubstr(c.reason));
    }
  }
}

TEST(PrivateFolder, RefusesWhatIsNotOurOwnFolder) {
  TempFolder temp;
  std::filesystem::path file = temp.path() / "file";
  std::ofstream(file) << "x";
  std::filesystem::path good = temp.path() / "good";
  ASSERT_TRUE(make_private_folder(good).has_value());
  std::filesystem::path link = temp.path() / "link";
  std::filesystem::create_directory_symlink(good, link);

  EXPECT_THAT(check_private_folder(file, false).error(), HasSubstr("not a folder"));
  EXPECT_THAT(check_private_folder(temp.path() / "missing", false).error(), HasSubstr("cannot inspect"));
  EXPECT_THAT(check_private_folder(link, false).error(), HasSubstr("symbolic link"));
  // A link is refused where someone else may have planted it, and followed for a folder we were given.
  EXPECT_TRUE(check_private_folder(link, true).has_value());
  EXPECT_THAT(make_private_folder(link).error(), HasSubstr("symbolic link"));
}

TEST(PrivateFolder, RefusesAnotherUsersFolder) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to give a folder to another user";
  TempFolder temp;
  std::filesystem::path theirs = temp.path() / "theirs";
  ASSERT_EQ(::mkdir(theirs.c_str(), 0700), 0);
  ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
  auto checked = make_private_folder(theirs);
  ASSERT_FALSE(checked.has_value());
  EXPECT_THAT(checked.error(), HasSubstr("belongs to uid 65534"));
}

}  // namespace
}  // namespace glintmere::shell::single_instance
