#pragma once
// Putting a verified update bundle in place of the installed one, beside it in the same folder: a
// temporary file for the download, a fresh folder for the unpacked bundle, its checks, and one atomic
// exchange of the two folders. Until the exchange the installed bundle is untouched; from the
// exchange on the new one is complete. A process killed at any moment therefore leaves one of the two
// whole bundles in place, plus leftovers under hidden names that the next install sweeps away.
#include <expected>
#include <filesystem>
#include <string>

#include "shell/single_instance/unique_fd.hpp"
#include "shell/updater/minisign.hpp"

namespace glintmere::shell::updater {

using single_instance::UniqueFd;

// What the unpacked bundle must be.
struct BundleExpectation {
  std::string identifier;  // CFBundleIdentifier
  std::string version;     // CFBundleShortVersionString, compared without one leading "v"
  std::string executable;  // CFBundleExecutable: a regular, executable file in Contents/MacOS
};

// The installed bundle's folder, opened, with the names the install uses beside it.
struct InstallSite {
  std::filesystem::path bundle;  // ".../Glintmere.app"
  UniqueFd parent;               // the folder that holds it
  std::string bundle_name;       // "Glintmere.app"
};

std::expected<InstallSite, std::string> open_install_site(const std::filesystem::path& bundle);

// Removes what an earlier install left beside the bundle (a half-unpacked or swapped-out folder, a
// named download file). Errors are ignored: leftovers are only space.
void sweep_leftovers(const InstallSite& site);

// A file for the download beside the bundle, already without a name (O_TMPFILE, or a name removed at
// once where the file system has no O_TMPFILE), so nothing is left behind whatever happens.
std::expected<UniqueFd, std::string> open_download_file(const InstallSite& site);

// Checks the unpacked bundle at `folder` (inside the site's folder): its Info.plist names `expect`'s
// identifier and version and its program is a regular executable file.
std::expected<void, std::string> check_unpacked_bundle(const std::filesystem::path& folder,
                                                       const BundleExpectation& expect);

// Verifies the downloaded archive's hash against the signature, unpacks it from `archive` (read from
// its start, closed once unpacked so that the disk never has to take it) into a fresh hidden folder
// beside the bundle, checks it, writes it to the disk, and exchanges it with the installed bundle in
// one renameat2(RENAME_EXCHANGE); then removes the old bundle. Any refusal or failure before the
// exchange removes the new folder and leaves the installed bundle exactly as it was. Errors are
// display texts.
std::expected<void, std::string> install_archive(const InstallSite& site, UniqueFd archive, const FileHash& hash,
                                                 const MinisignKey& key, const MinisignSignature& signature,
                                                 const BundleExpectation& expect);

}  // namespace glintmere::shell::updater
