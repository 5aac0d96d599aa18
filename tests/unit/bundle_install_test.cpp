// Installing a signed bundle in place of the installed one, on real folders: a good update replaces
// the bundle whole and leaves nothing beside it; every refusal leaves the installed bundle exactly as
// it was, and nothing beside it either.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <set>

#include "bundle_archive_builder.hpp"
#include "minisign_signer.hpp"
#include "shell/updater/bundle_archive.hpp"
#include "shell/updater/bundle_install.hpp"
#include "temp_folder.hpp"

namespace glintmere::shell::updater {
namespace {

using namespace glintmere::testing;

// Everything under `root`, links not followed: path → kind, mode and bytes (a link's target).
std::map<std::string, std::string> snapshot(const std::filesystem::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    struct stat status {};
    ::lstat(entry.path().c_str(), &status);
    std::string value = std::to_string(status.st_mode);
    if (S_ISLNK(status.st_mode)) {
      value += " -> " + std::filesystem::read_symlink(entry.path()).string();
    } else if (S_ISREG(status.st_mode)) {
      std::ifstream in(entry.path(), std::ios::binary);
      value += " " + std::string(std::istreambuf_iterator<char>(in), {});
    }
    out[entry.path().lexically_relative(root).string()] = value;
  }
  return out;
}

std::set<std::string> names_in(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

FileHash hash_of(const std::string& bytes) {
  FileHasher hasher;
  hasher.update(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  return hasher.finish();
}

struct Installed {
  TempFolder temp;
  TestSigner signer;
  MinisignKey key;
  std::filesystem::path bundle = temp.path() / "Glintmere.app";

  Installed() {
    key = *read_public_key_file(signer.public_key_file());
    const int parent = ::open(temp.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int fd = archive_fd(tar_gz(bundle_entries("0.8.0")));
    ::lseek(fd, 0, SEEK_SET);
    EXPECT_TRUE(unpack_bundle_archive(fd, parent, "Glintmere.app"));
    ::close(fd);
    ::close(parent);
  }

  static int archive_fd(const std::string& bytes) {
    const int fd = ::memfd_create("bundle", MFD_CLOEXEC);
    EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    return fd;  // left at its end, as a download leaves it
  }

  // Installs `archive` offered as `version`, signed as `signature` (by default a good one); `hashed`
  // is what the download hashed (by default the archive itself).
  std::expected<void, std::string> install(const std::string& archive, const std::string& version = "0.9.0",
                                           std::optional<std::string> signature = std::nullopt,
                                           std::optional<std::string> hashed = std::nullopt) {
    auto site = open_install_site(bundle);
    if (!site) return std::unexpected(site.error());
    sweep_leftovers(*site);
    return install_archive(*site, UniqueFd(archive_fd(archive)), hash_of(hashed.value_or(archive)), key,
                           *read_signature_file(signature.value_or(signer.sign(archive))),
                           {"com.glintmere.desktop", version, "glintmere-desktop"});
  }
};

TEST(BundleInstall, AGoodUpdateReplacesTheBundleWholeAndLeavesNothingBeside) {
  Installed site;
  // Leftovers of an install that was cut short are swept first.
  std::filesystem::create_directories(site.temp.path() / ".Glintmere.app.update-0123456789abcdef/Contents");
  std::ofstream(site.temp.path() / ".Glintmere.app.download-0123456789abcdef") << "partial";
  std::ofstream(site.temp.path() / "unrelated.txt") << "kept";

  Installed next;  // the bundle as it should end up
  const int parent = ::open(next.temp.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  auto entries = bundle_entries("0.9.0");
  entries.push_back(link("Glintmere.app/Contents/Current", "MacOS"));
  const std::string archive = tar_gz(entries);
  const int fd = Installed::archive_fd(archive);
  ::lseek(fd, 0, SEEK_SET);
  ASSERT_TRUE(unpack_bundle_archive(fd, parent, "expected"));
  ::close(fd);
  ::close(parent);

  auto installed = site.install(archive);
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(snapshot(site.bundle), snapshot(next.temp.path() / "expected"));
  EXPECT_EQ(names_in(site.temp.path()), (std::set<std::string>{"Glintmere.app", "unrelated.txt"}));

  // An offered "v0.9.0" is the bundle's 0.9.0 too.
  Installed with_v;
  ASSERT_TRUE(with_v.install(archive, "v0.9.0"));
}

TEST(BundleInstall, EveryRefusalLeavesTheInstalledBundleExactlyAsItWas) {
  TestSigner stranger;
  const std::string good = tar_gz(bundle_entries("0.9.0"));
  std::string tampered = good;
  tampered[tampered.size() / 2] ^= 0x20;
  auto without_program = bundle_entries("0.9.0");
  without_program.erase(without_program.begin() + 4);
  auto program_is_link = without_program;
  program_is_link.push_back(link("Glintmere.app/Contents/MacOS/glintmere-desktop", "../Resources/icon.icns"));
  auto climbing = bundle_entries("0.9.0");
  climbing.push_back(file("Glintmere.app/../../escaped", "x"));
  auto linking_out = bundle_entries("0.9.0");
  linking_out.push_back(link("Glintmere.app/Contents/Resources/passwd", "/etc/passwd"));
  auto hard_linking_out = bundle_entries("0.9.0");
  hard_linking_out.push_back(link("Glintmere.app/Contents/Resources/up", "../.."));
  hard_linking_out.push_back(hard_link("Glintmere.app/Contents/MacOS/up", "Glintmere.app/Contents/Resources/up"));
  hard_linking_out.push_back(hard_link("Glintmere.app/up", "Glintmere.app/Contents/Resources/up"));

  struct Row {
    const char* what;
    std::string archive;
    std::string version;
    std::function<std::string(const Installed&, const std::string&)> signature;  // empty: a good one
    std::optional<std::string> hashed;
    std::string error;
  } rows[] = {
      {"signed by another key", good, "0.9.0", [&](const Installed&, const std::string& a) { return stranger.sign(a); }, {},
       "The update's signature is not valid: the signature was made with key " + key_id_text(stranger.key_id) +
           ", not with key "},
      {"tampered after signing", tampered, "0.9.0", [&](const Installed& s, const std::string&) { return s.signer.sign(good); },
       {}, "The update's signature is not valid: the signature does not match the file."},
      {"truncated download", good.substr(0, good.size() - 100), "0.9.0",
       [&](const Installed& s, const std::string&) { return s.signer.sign(good); }, {},
       "The update's signature is not valid: the signature does not match the file."},
      {"another application", tar_gz(bundle_entries("0.9.0", "com.example.other")), "0.9.0", {}, {},
       "The update bundle was refused: the bundle is com.example.other, not com.glintmere.desktop."},
      {"another version than offered", tar_gz(bundle_entries("0.9.1")), "0.9.0", {}, {},
       "The update bundle was refused: the bundle holds version 0.9.1, not the offered 0.9.0."},
      {"no program", tar_gz(without_program), "0.9.0", {}, {},
       "The update bundle was refused: the bundle has no program Contents/MacOS/glintmere-desktop."},
      {"program is a link", tar_gz(program_is_link), "0.9.0", {}, {},
       "The update bundle was refused: the bundle has no program Contents/MacOS/glintmere-desktop."},
      {"a path that climbs", tar_gz(climbing), "0.9.0", {}, {},
       "The update bundle was refused: the bundle holds a path that climbs with \"..\": Glintmere.app/../../escaped."},
      {"a link out", tar_gz(linking_out), "0.9.0", {}, {},
       "The update bundle was refused: the bundle holds a link pointing outside it: "
       "Glintmere.app/Contents/Resources/passwd -> /etc/passwd."},
      {"a hard link to a link that climbs out from its new place", tar_gz(hard_linking_out), "0.9.0", {}, {},
       "The update bundle was refused: the bundle holds a link pointing outside it: Glintmere.app/up -> ../..."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    Installed site;
    const auto before = snapshot(site.bundle);
    std::optional<std::string> signature;
    if (row.signature) signature = row.signature(site, row.archive);
    auto installed = site.install(row.archive, row.version, signature, row.hashed);
    ASSERT_FALSE(installed);
    EXPECT_TRUE(installed.error().starts_with(row.error)) << installed.error();
    EXPECT_EQ(snapshot(site.bundle), before);
    EXPECT_EQ(names_in(site.temp.path()), std::set<std::string>{"Glintmere.app"});
  }
}

constexpr rlim_t kFewDescriptors = 64;

// Fewer descriptors than the trees below are deep, for as long as it lives.
class FewDescriptors {
 public:
  FewDescriptors() {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit fewer = saved_;
    fewer.rlim_cur = kFewDescriptors;
    EXPECT_EQ(::setrlimit(RLIMIT_NOFILE, &fewer), 0);
  }
  ~FewDescriptors() { ::setrlimit(RLIMIT_NOFILE, &saved_); }

 private:
  rlimit saved_{};
};

// Far deeper than the descriptors above allow, yet quick to make and remove on a busy disk (every
// level is a few writes to it).
constexpr int kDeep = 2'000;

// `levels` folders "d" one in another under `root`, made one level at a time; the deepest stays open
// (its path is longer than any path the system takes).
UniqueFd make_deep(const std::filesystem::path& root, int levels) {
  std::filesystem::create_directories(root);
  UniqueFd current(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  for (int i = 0; i < levels && current; ++i) {
    EXPECT_EQ(::mkdirat(current.get(), "d", 0755), 0);
    current.reset(::openat(current.get(), "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  }
  EXPECT_TRUE(current);
  return current;
}

TEST(BundleInstall, LeftoversOfAnyDepthAreSweptWithoutFollowingALink) {
  Installed site;
  TempFolder outside;
  std::filesystem::create_directories(outside.path() / "folder");
  std::ofstream(outside.path() / "folder/file") << "not ours";
  std::ofstream(outside.path() / "file") << "not ours either";
  const auto outside_before = snapshot(outside.path());
  const auto bundle_before = snapshot(site.bundle);

  const auto deep = site.temp.path() / ".Glintmere.app.update-0123456789abcdef";
  {
    const UniqueFd bottom = make_deep(deep, kDeep);
    UniqueFd file(::openat(bottom.get(), "file", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    EXPECT_EQ(::write(file.get(), "deep", 4), 4);
    EXPECT_EQ(::symlinkat((outside.path() / "folder").c_str(), bottom.get(), "to-folder"), 0);
    EXPECT_EQ(::symlinkat((outside.path() / "file").c_str(), bottom.get(), "to-file"), 0);
  }
  // Half way down, a folder without its write bit, as a swapped-out bundle may hold.
  std::filesystem::create_directories(deep / "d/d/locked/inner");
  std::ofstream(deep / "d/d/locked/inner/file") << "x";
  std::filesystem::permissions(deep / "d/d/locked", std::filesystem::perms(0555));
  std::filesystem::create_directory_symlink(outside.path() / "folder", site.temp.path() / ".Glintmere.app.update-link");
  std::ofstream(site.temp.path() / ".Glintmere.app.download-0123456789abcdef") << "partial";

  {
    FewDescriptors few;
    auto opened = open_install_site(site.bundle);
    ASSERT_TRUE(opened) << opened.error();
    sweep_leftovers(*opened);
  }
  EXPECT_EQ(names_in(site.temp.path()), std::set<std::string>{"Glintmere.app"});
  EXPECT_EQ(snapshot(outside.path()), outside_before);
  EXPECT_EQ(snapshot(site.bundle), bundle_before);
}

TEST(BundleInstall, ARefusedBundleDeeperThanTheDescriptorLimitLeavesNothingBeside) {
  Installed site;
  const auto before = snapshot(site.bundle);
  auto entries = bundle_entries("0.9.1");
  std::string deep = "Glintmere.app/";
  for (int i = 0; i < kDeep; ++i) deep += "d/";
  entries.push_back(file(deep + "file", "deep"));
  std::expected<void, std::string> installed;
  {
    FewDescriptors few;
    installed = site.install(tar_gz(entries), "0.9.0");
  }
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(), "The update bundle was refused: the bundle holds version 0.9.1, not the offered 0.9.0.");
  EXPECT_EQ(snapshot(site.bundle), before);
  EXPECT_EQ(names_in(site.temp.path()), std::set<std::string>{"Glintmere.app"});
}

TEST(BundleInstall, TheDownloadFileHasNoNameAndTheSiteMustBeABundleFolder) {
  Installed site;
  auto opened = open_install_site(site.bundle);
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(opened->bundle_name, "Glintmere.app");
  auto download = open_download_file(*opened);
  ASSERT_TRUE(download) << download.error();
  EXPECT_EQ(::write(download->get(), "bytes", 5), 5);
  EXPECT_EQ(names_in(site.temp.path()), std::set<std::string>{"Glintmere.app"});

  EXPECT_EQ(open_install_site(site.temp.path() / "Missing.app").error(), (site.temp.path() / "Missing.app").string() + " is not a folder");
  std::filesystem::create_directory_symlink(site.bundle, site.temp.path() / "Link.app");
  EXPECT_FALSE(open_install_site(site.temp.path() / "Link.app"));
}

}  // namespace
}  // namespace glintmere::shell::updater
