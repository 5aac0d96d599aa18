// Reading a whole file under a cap: what the file's status says and what its reading yields are both
// held to the most the caller takes, so that a sparse, huge or endless file costs no memory.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>

#include "file_text.hpp"
#include "shell/files/read_file.hpp"
#include "temp_folder.hpp"
#include "too_large_file.hpp"

namespace glintmere::files {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kCap = 64 * 1024;

TEST(ReadRegularFile, TheCapHoldsByStatusAndByTheBytesRead) {
  testing::TempFolder folder;
  const fs::path at_cap = folder.path() / "at-cap";
  testing::write_text(at_cap, std::string(kCap, 'a'));
  const fs::path over_cap = folder.path() / "over-cap";
  const fs::path sparse = folder.path() / "sparse";
  const fs::path endless = folder.path() / "endless";
  ASSERT_TRUE(testing::make_too_large(testing::TooLarge::PaddedPastCap, over_cap, "b", kCap));
  ASSERT_TRUE(testing::make_too_large(testing::TooLarge::SparseTerabyte, sparse, "c", kCap));
  ASSERT_TRUE(testing::make_too_large(testing::TooLarge::EndlessLink, endless, "", kCap));
  // A file of the kernel whose status says 0 bytes: what reading it yields is held to the cap.
  const std::string cmdline = testing::read_text("/proc/self/cmdline");
  ASSERT_FALSE(cmdline.empty());

  struct Case {
    fs::path path;
    std::uint64_t cap;
    std::size_t size;  // of what is read, when it is read
    int error;         // or what failed
  } cases[] = {
      {at_cap, kCap, kCap, 0},
      {at_cap, kCap - 1, 0, EFBIG},
      {over_cap, kCap, 0, EFBIG},
      {sparse, kCap, 0, EFBIG},
      {endless, kCap, 0, EFBIG},
      {"/proc/self/cmdline", cmdline.size(), cmdline.size(), 0},
      {"/proc/self/cmdline", cmdline.size() - 1, 0, EFBIG},
      {folder.path() / "missing", kCap, 0, ENOENT},
  };
  for (const Case& c : cases) {
    auto bytes = read_regular_file(c.path, c.cap);
    if (c.error != 0) {
      ASSERT_FALSE(bytes) << c.path << " under " << c.cap << " gave " << bytes->size() << " bytes";
      EXPECT_EQ(bytes.error(), c.error) << c.path << " under " << c.cap;
    } else {
      ASSERT_TRUE(bytes) << c.path << " under " << c.cap << ": errno " << bytes.error();
      EXPECT_EQ(bytes->size(), c.size) << c.path;
      EXPECT_EQ(std::string(bytes->begin(), bytes->end()), testing::read_text(c.path)) << c.path;
    }
  }
}

}  // namespace
}  // namespace glintmere::files
