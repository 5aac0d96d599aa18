// The update bundle unpacker on arbitrary bytes, into a fresh folder each time: it never crashes, a
// refusal says why, and whatever the bytes say, nothing appears beside the folder it was given.
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "shell/updater/bundle_archive.hpp"
#include "shell/updater/remove_tree.hpp"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace glintmere::shell::updater;
  std::string pattern = (std::filesystem::temp_directory_path() / "bundle-fuzz-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) fail("no temporary folder");
  const int parent = ::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int archive = ::memfd_create("archive", MFD_CLOEXEC);
  if (parent < 0 || archive < 0 || ::write(archive, data, size) != static_cast<ssize_t>(size)) fail("no files");
  ::lseek(archive, 0, SEEK_SET);

  auto unpacked = unpack_bundle_archive(archive, parent, "new");
  if (!unpacked && unpacked.error().empty()) fail("refused without a reason");
  std::size_t beside = 0;
  for (const auto& entry : std::filesystem::directory_iterator(pattern)) beside += entry.path().filename() != "new";
  if (beside != 0) fail("something was written beside the new folder");

  remove_tree(parent, "new");
  ::close(archive);
  ::close(parent);
  ::rmdir(pattern.c_str());
  return 0;
}
