#include "shell/updater/bundle_install.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform/bundle.hpp"
#include "shell/single_instance/errno_text.hpp"
#include "shell/updater/bundle_archive.hpp"
#include "shell/updater/remove_tree.hpp"

namespace glintmere::shell::updater {
namespace {

using single_instance::errno_text;

std::string random_suffix() {
  unsigned char bytes[8];
  randombytes_buf(bytes, sizeof bytes);
  std::string out;
  char digits[3];
  for (unsigned char byte : bytes) {
    std::snprintf(digits, sizeof digits, "%02x", byte);
    out += digits;
  }
  return out;
}

std::string staging_prefix(const InstallSite& site) { return "." + site.bundle_name + ".update-"; }
std::string download_prefix(const InstallSite& site) { return "." + site.bundle_name + ".download-"; }

std::string without_v(std::string_view version) {
  if (!version.empty() && version.front() == 'v') version.remove_prefix(1);
  return std::string(version);
}

}  // namespace

std::expected<InstallSite, std::string> open_install_site(const std::filesystem::path& bundle) {
  InstallSite site;
  site.bundle = bundle.lexically_normal();
  if (!site.bundle.has_filename()) site.bundle = site.bundle.parent_path();
  site.bundle_name = site.bundle.filename().string();
  const std::filesystem::path parent = site.bundle.parent_path();
  site.parent.reset(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!site.parent) return std::unexpected("cannot open " + parent.string() + ": " + errno_text(errno));
  struct stat status {};
  if (::fstatat(site.parent.get(), site.bundle_name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISDIR(status.st_mode))
    return std::unexpected(site.bundle.string() + " is not a folder");
  // The new bundle is written beside the old one; a folder the program may not write is refused
  // before anything is downloaded.
  if (::faccessat(site.parent.get(), ".", W_OK, AT_EACCESS) != 0)
    return std::unexpected("cannot write to " + parent.string() + ": " + errno_text(errno));
  return site;
}

void sweep_leftovers(const InstallSite& site) {
  std::vector<std::string> leftovers;
  if (DIR* listing = ::fdopendir(::fcntl(site.parent.get(), F_DUPFD_CLOEXEC, 0))) {
    while (const dirent* entry = ::readdir(listing)) {
      const std::string_view name = entry->d_name;
      if (name.starts_with(staging_prefix(site)) || name.starts_with(download_prefix(site)))
        leftovers.emplace_back(name);
    }
    ::closedir(listing);
  }
  for (const auto& name : leftovers) remove_tree(site.parent.get(), name);
}

std::expected<UniqueFd, std::string> open_download_file(const InstallSite& site) {
  UniqueFd file(::openat(site.parent.get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
  if (file) return file;
  const std::string name = download_prefix(site) + random_suffix();
  file.reset(::openat(site.parent.get(), name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!file) return std::unexpected("cannot make a file beside the bundle: " + errno_text(errno));
  ::unlinkat(site.parent.get(), name.c_str(), 0);
  return file;
}

std::expected<void, std::string> check_unpacked_bundle(const std::filesystem::path& folder,
                                                       const BundleExpectation& expect) {
  auto plist = platform::read_info_plist(folder / "Contents" / "Info.plist");
  if (!plist) return std::unexpected("the bundle has no readable Info.plist: " + plist.error());
  const auto value = [&](const char* key) -> std::string {
    auto found = plist->strings.find(key);
    return found == plist->strings.end() ? std::string() : found->second;
  };
  if (const std::string identifier = value("CFBundleIdentifier"); identifier != expect.identifier)
    return std::unexpected("the bundle is " + (identifier.empty() ? std::string("without an identifier") : identifier) +
                           ", not " + expect.identifier);
  if (const std::string version = value("CFBundleShortVersionString"); without_v(version) != without_v(expect.version))
    return std::unexpected("the bundle holds version " + (version.empty() ? std::string("(none)") : version) +
                           ", not the offered " + expect.version);
  if (value("CFBundleExecutable") != expect.executable)
    return std::unexpected("the bundle's program is not " + expect.executable);
  struct stat program {};
  const auto path = folder / "Contents" / "MacOS" / expect.executable;
  if (::lstat(path.c_str(), &program) != 0 || !S_ISREG(program.st_mode) || (program.st_mode & S_IXUSR) == 0)
    return std::unexpected("the bundle has no program Contents/MacOS/" + expect.executable);
  return {};
}

std::expected<void, std::string> install_archive(const InstallSite& site, UniqueFd archive, const FileHash& hash,
                                                 const MinisignKey& key, const MinisignSignature& signature,
                                                 const BundleExpectation& expect) {
  // Nothing of the download is read before its signature holds.
  if (auto verified = verify_prehashed(key, signature, hash); !verified)
    return std::unexpected("The update's signature is not valid: " + verified.error() + ".");
  if (::lseek(archive.get(), 0, SEEK_SET) != 0)
    return std::unexpected("The update could not be read back: " + errno_text(errno) + ".");

  const std::string staging = staging_prefix(site) + random_suffix();
  const auto refuse = [&](const std::string& why) {
    remove_tree(site.parent.get(), staging);
    return std::unexpected("The update bundle was refused: " + why + ".");
  };
  auto unpacked = unpack_bundle_archive(archive.get(), site.parent.get(), staging);
  // The download has no name; closed, its pages are dropped instead of waiting to be written.
  archive.reset();
  if (!unpacked) return refuse(unpacked.error());
  if (auto checked = check_unpacked_bundle(site.bundle.parent_path() / staging, expect); !checked)
    return refuse(checked.error());

  // On the disk before it is in place, so that not even a power cut can leave a bundle of empty files
  // (the unpacker started each file's write-back as it went, so little is left to wait for).
  {
    UniqueFd folder(::openat(site.parent.get(), staging.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder || ::syncfs(folder.get()) != 0) {
      const std::string why = errno_text(errno);
      remove_tree(site.parent.get(), staging);
      return std::unexpected("The update could not be written: " + why + ".");
    }
  }
  if (::renameat2(site.parent.get(), staging.c_str(), site.parent.get(), site.bundle_name.c_str(),
                  RENAME_EXCHANGE) != 0) {
    const std::string why = errno == EINVAL ? std::string("this file system cannot exchange two folders at once")
                                            : errno_text(errno);
    remove_tree(site.parent.get(), staging);
    return std::unexpected("The update could not be put in place: " + why + ".");
  }
  (void)::fsync(site.parent.get());
  // The old bundle now has the hidden name; the next install sweeps it if this is cut short.
  remove_tree(site.parent.get(), staging);
  return {};
}

}  // namespace glintmere::shell::updater
