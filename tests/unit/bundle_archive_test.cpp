// Unpacking update bundles: every kind of entry that could reach outside the new bundle or put
// something other than files there is refused by name, and a well-formed bundle comes out whole.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>

#include "bundle_archive_builder.hpp"
#include "shell/updater/bundle_archive.hpp"
#include "temp_folder.hpp"

namespace glintmere::shell::updater {
namespace {

using namespace glintmere::testing;
using Kind = ArchiveEntry::Kind;

// An archive's bytes in a file descriptor, as the download leaves them.
int memory_file(const std::string& bytes) {
  const int fd = ::memfd_create("bundle", MFD_CLOEXEC);
  EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::lseek(fd, 0, SEEK_SET);
  return fd;
}

struct Unpacked {
  TempFolder temp;
  std::expected<void, std::string> result;
  std::filesystem::path bundle() const { return temp.path() / "new"; }

  explicit Unpacked(const std::string& archive) {
    const int parent = ::open(temp.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int fd = memory_file(archive);
    result = unpack_bundle_archive(fd, parent, "new");
    ::close(fd);
    ::close(parent);
  }
  // Whatever the archive said, nothing may appear beside the new folder.
  std::set<std::string> beside() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(temp.path())) names.insert(entry.path().filename());
    return names;
  }
};

std::string read(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// "Glintmere.app/d/d/…/" with `levels` folders below the top one, and a climb out of as many.
std::string deep_path(int levels) {
  std::string path = "Glintmere.app/";
  for (int i = 0; i < levels; ++i) path += "d/";
  return path;
}
std::string climb(int levels) {
  std::string text;
  for (int i = 0; i < levels; ++i) text += "../";
  return text;
}

TEST(BundleArchive, EntryPathsAndLinkTargets) {
  struct PathRow {
    const char* path;
    const char* top;
    std::vector<std::string> names;
  } good[] = {{"Glintmere.app/", "Glintmere.app", {}},
              {"./Glintmere.app/Contents/Info.plist", "Glintmere.app", {"Contents", "Info.plist"}},
              {"Glintmere.app//Contents/./MacOS", "Glintmere.app", {"Contents", "MacOS"}}};
  for (const auto& row : good) {
    auto path = read_entry_path(row.path);
    ASSERT_TRUE(path) << row.path << ": " << path.error();
    EXPECT_EQ(path->top, row.top);
    EXPECT_EQ(path->names, row.names);
  }
  for (const char* bad : {"", "/Glintmere.app/x", "Glintmere.app/../x", "..", "x/Glintmere.app", ".app/x", "./"})
    EXPECT_FALSE(read_entry_path(bad)) << bad;

  struct LinkRow {
    std::vector<std::string> link;
    const char* target;
    bool inside;
  } links[] = {
      {{"Contents", "Current"}, "MacOS", true},
      {{"Contents", "MacOS", "up"}, "../Resources/icon.icns", true},
      {{"Contents", "up"}, "..", true},
      {{"Contents", "up"}, "../..", false},
      {{"top"}, "..", false},
      {{"Contents", "a"}, "./../Contents/./x/../../y", true},
      {{"Contents", "a"}, "x/../../../y", false},
      {{"Contents", "a"}, "/Applications/Glintmere.app", false},
      {{"a"}, "", false},
  };
  for (const auto& row : links) EXPECT_EQ(link_stays_inside(row.link, row.target), row.inside) << row.target;
}

TEST(BundleArchive, RefusesEveryEntryThatCouldReachOutsideOrIsNoFile) {
  struct Row {
    std::vector<ArchiveEntry> extra;
    std::string error;
  } rows[] = {
      {{file("/etc/evil", "x")}, "the bundle holds an absolute path: /etc/evil"},
      {{file("Glintmere.app/../../evil", "x")}, "the bundle holds a path that climbs with \"..\": Glintmere.app/../../evil"},
      {{file("Glintmere.app/Contents/../x", "x")},
       "the bundle holds a path that climbs with \"..\": Glintmere.app/Contents/../x"},
      {{file("Other.app/x", "x")}, "the bundle holds a second top folder: Other.app/x"},
      {{link("Glintmere.app/Contents/evil", "/etc/passwd")},
       "the bundle holds a link pointing outside it: Glintmere.app/Contents/evil -> /etc/passwd"},
      {{link("Glintmere.app/Contents/up", "../../outside")},
       "the bundle holds a link pointing outside it: Glintmere.app/Contents/up -> ../../outside"},
      // Each link alone stays inside; followed one through the other, they leave.
      {{link("Glintmere.app/Contents/root", ".."), link("Glintmere.app/escape", "Contents/root/..")},
       "the bundle holds a link pointing outside it: Glintmere.app/escape"},
      {{link("Glintmere.app/Contents/through", "MacOS"), file("Glintmere.app/Contents/through/x", "x")},
       "the bundle holds a path that passes through a link or a file: Glintmere.app/Contents/through/x"},
      {{file("Glintmere.app/Contents/Info.plist/x", "x")},
       "the bundle holds a path that passes through a link or a file: Glintmere.app/Contents/Info.plist/x"},
      {{{"Glintmere.app/Contents/null", Kind::CharDevice, {}, 0666}},
       "the bundle holds a device node: Glintmere.app/Contents/null"},
      {{{"Glintmere.app/Contents/disk", Kind::BlockDevice, {}, 0660}},
       "the bundle holds a device node: Glintmere.app/Contents/disk"},
      {{{"Glintmere.app/Contents/pipe", Kind::Fifo, {}, 0644}}, "the bundle holds a special file: Glintmere.app/Contents/pipe"},
      {{hard_link("Glintmere.app/Contents/h", "/etc/passwd")},
       "the bundle holds a hard link pointing outside it: Glintmere.app/Contents/h -> /etc/passwd"},
      {{hard_link("Glintmere.app/Contents/h", "Glintmere.app/../x")},
       "the bundle holds a hard link pointing outside it: Glintmere.app/Contents/h -> Glintmere.app/../x"},
      {{hard_link("Glintmere.app/Contents/h", "Other.app/x")},
       "the bundle holds a hard link pointing outside it: Glintmere.app/Contents/h -> Other.app/x"},
      {{hard_link("Glintmere.app/Contents/h", "Glintmere.app/Contents/later"), file("Glintmere.app/Contents/later", "x")},
       "the bundle holds a hard link to a file it does not hold first: Glintmere.app/Contents/h"},
      // A hard link to a link is a second link with the same text, judged from where it ends up: from
      // its own place each text below stays inside.
      {{folder("Glintmere.app/Contents/Resources/Deep/"), link("Glintmere.app/Contents/Resources/Deep/up", "../../.."),
        hard_link("Glintmere.app/Contents/up", "Glintmere.app/Contents/Resources/Deep/up")},
       "the bundle holds a link pointing outside it: Glintmere.app/Contents/up -> ../../.."},
      {{link(deep_path(40) + "root", climb(40) + "root"),
        hard_link("Glintmere.app/Contents/Resources/root", deep_path(40) + "root")},
       "the bundle holds a link pointing outside it: Glintmere.app/Contents/Resources/root -> " + climb(40) + "root"},
      // Its text stays inside from the new place too, but there it climbs through another link.
      {{folder("Glintmere.app/Contents/Resources/r/"), link("Glintmere.app/Contents/Resources/back", "r/.."),
        link("Glintmere.app/Contents/r", ".."),
        hard_link("Glintmere.app/Contents/back", "Glintmere.app/Contents/Resources/back")},
       "the bundle holds a link pointing outside it: Glintmere.app/Contents/back"},
      {{hard_link("Glintmere.app", "Glintmere.app/Contents/Info.plist")},
       "the bundle's top entry is not a folder: Glintmere.app"},
      {{file("Glintmere.app/Contents/Info.plist", "again")},
       "the bundle holds the same path twice: Glintmere.app/Contents/Info.plist"},
      {{link("Glintmere.app/Contents/MacOS/glintmere-desktop", "../Resources/icon.icns")},
       "the bundle holds the same path twice: Glintmere.app/Contents/MacOS/glintmere-desktop"},
  };
  for (const auto& row : rows) {
    auto entries = bundle_entries("0.9.0");
    entries.insert(entries.end(), row.extra.begin(), row.extra.end());
    Unpacked unpacked(tar_gz(entries));
    ASSERT_FALSE(unpacked.result) << row.error;
    EXPECT_EQ(unpacked.result.error(), row.error);
    EXPECT_EQ(unpacked.beside(), std::set<std::string>{"new"}) << row.error;
  }

  // Entries that come before any application folder, or make the top folder something else.
  Unpacked readme(tar_gz({file("README", "x")}));
  EXPECT_EQ(readme.result.error(), "the bundle holds a path outside an application folder: README");
  Unpacked top_file(tar_gz({file("Glintmere.app", "x")}));
  EXPECT_EQ(top_file.result.error(), "the bundle's top entry is not a folder: Glintmere.app");
  Unpacked empty(tar_gz({}));
  EXPECT_FALSE(empty.result);
}

// A download cut short is refused by its signature before it gets here; the unpacker still never takes
// half an archive for a whole one.
TEST(BundleArchive, RefusesWhatIsNotATarGz) {
  const std::string good = tar_gz(bundle_entries("0.9.0"));
  for (const std::string& bytes : {std::string("not an archive at all, just text"), good.substr(0, good.size() / 2),
                                    good.substr(0, good.size() - 12)}) {
    Unpacked unpacked(bytes);
    ASSERT_FALSE(unpacked.result) << bytes.size();
    EXPECT_TRUE(unpacked.result.error().starts_with("the bundle ")) << unpacked.result.error();
    EXPECT_EQ(unpacked.beside(), std::set<std::string>{"new"});
  }
}

TEST(BundleArchive, AWellFormedBundleComesOutWhole) {
  auto entries = bundle_entries("0.9.0");
  entries.push_back(link("Glintmere.app/Contents/Current", "MacOS"));
  entries.push_back(link("Glintmere.app/Contents/Resources/program", "../MacOS/glintmere-desktop"));
  entries.push_back(hard_link("Glintmere.app/Contents/Resources/copy.icns", "Glintmere.app/Contents/Resources/icon.icns"));
  // A hard link to a link that stays inside from its own place as well.
  entries.push_back(hard_link("Glintmere.app/Contents/Again", "Glintmere.app/Contents/Current"));
  // A folder that no entry names is made on the way; "./" and odd permissions are what tar may give.
  entries.push_back(file("./Glintmere.app/Contents/Frameworks/Deep/lib.so", std::string(300'000, 'L'), 04775));
  entries.push_back(file("Glintmere.app/Contents/Resources/shared.txt", "all may write", 0666));
  Unpacked unpacked(tar_gz(entries));
  ASSERT_TRUE(unpacked.result) << unpacked.result.error();
  const auto bundle = unpacked.bundle();
  EXPECT_EQ(read(bundle / "Contents/MacOS/glintmere-desktop"), "#!/bin/sh\necho 0.9.0\n");
  EXPECT_EQ(read(bundle / "Contents/Current/glintmere-desktop"), "#!/bin/sh\necho 0.9.0\n");
  EXPECT_EQ(read(bundle / "Contents/Resources/program"), "#!/bin/sh\necho 0.9.0\n");
  EXPECT_EQ(read(bundle / "Contents/Frameworks/Deep/lib.so"), std::string(300'000, 'L'));
  EXPECT_EQ(std::filesystem::read_symlink(bundle / "Contents/Current"), "MacOS");
  EXPECT_EQ(std::filesystem::read_symlink(bundle / "Contents/Again"), "MacOS");
  struct stat copy {}, original {};
  ASSERT_EQ(::stat((bundle / "Contents/Resources/copy.icns").c_str(), &copy), 0);
  ASSERT_EQ(::stat((bundle / "Contents/Resources/icon.icns").c_str(), &original), 0);
  EXPECT_EQ(copy.st_ino, original.st_ino);
  const auto mode = [&](const char* relative) {
    struct stat status {};
    ::lstat((bundle / relative).c_str(), &status);
    return status.st_mode & 07777;
  };
  EXPECT_EQ(mode(""), 0755u);
  EXPECT_EQ(mode("Contents/MacOS"), 0755u);
  EXPECT_EQ(mode("Contents/Frameworks/Deep"), 0755u);
  EXPECT_EQ(mode("Contents/MacOS/glintmere-desktop"), 0755u);
  EXPECT_EQ(mode("Contents/Frameworks/Deep/lib.so"), 0755u) << "set-user-id and group write are dropped";
  EXPECT_EQ(mode("Contents/Resources/shared.txt"), 0644u);
  EXPECT_EQ(mode("Contents/Info.plist"), 0644u);
  EXPECT_EQ(unpacked.beside(), std::set<std::string>{"new"});
}

TEST(BundleArchive, TheFolderMustBeNew) {
  TempFolder temp;
  std::filesystem::create_directory(temp.path() / "new");
  const int parent = ::open(temp.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int fd = memory_file(tar_gz(bundle_entries("0.9.0")));
  auto result = unpack_bundle_archive(fd, parent, "new");
  ::close(fd);
  ::close(parent);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "cannot make the folder new: File exists");
  EXPECT_TRUE(std::filesystem::is_empty(temp.path() / "new"));
}

}  // namespace
}  // namespace glintmere::shell::updater
