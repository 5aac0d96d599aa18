#pragma once
// One hand-over folder being filled: made in the app group container when a share starts, it takes
// the share's subject and text parts and a copy of each shared file under a safe, unique name, and
// is written out as request.json when the share is done; on failure it is removed.
//
// Used by one chain of steps at a time; it has no lock of its own.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"
#include "platform/extension/extension_system.hpp"
#include "platform/extension/uttype.hpp"

namespace glintmere::share {

inline constexpr std::string_view kApplicationGroupsEntitlement = "com.apple.security.application-groups";
inline constexpr std::string_view kSharesFolder = "Shares";
inline constexpr std::string_view kRequestFile = "request.json";
inline constexpr std::string_view kRequestTemporaryFile = "request.json.tmp";

struct SharedFileRecord {
  std::string name;  // the unique name in the folder
  std::string type;  // MIME type, or ""
  bool operator==(const SharedFileRecord&) const = default;
};

class GlintmereShareRequest {
 public:
  static constexpr std::size_t kMaxFiles = 20;
  static constexpr std::uint64_t kMaxFileBytes = 52428800;

  // A new request: the app group from the tool's entitlement, its container, a new lower-case share
  // id and its folder under Shares, made with its parents. The error is "The Glintmere app group
  // container is not available." without a group or a container, else why the folder could not be
  // made.
  static std::expected<std::unique_ptr<GlintmereShareRequest>, platform::Error> requestWithError(
      const platform::extension::ExtensionSystem& system);

  // initWithIdentifier:directory: — no files, no names taken, no subject, no body parts.
  GlintmereShareRequest(const platform::extension::ExtensionSystem& system, std::string identifier,
                        std::filesystem::path directory);

  // The first offer that is not none becomes the subject; later offers change nothing.
  void offerSubject(const std::optional<std::string>& subject);

  // Keeps the text, trimmed of white space and line breaks, unless that leaves nothing or the same
  // part is already kept.
  void addBody(const std::optional<std::string>& text);

  // Copies the file at `source` into the folder under uniqueName(name), unless it is not a regular
  // file, is larger than kMaxFileBytes or kMaxFiles files are already taken: then it is logged and
  // skipped, which is no failure. `type` (when given) decides the MIME type recorded, else the
  // file's content type, else its name's extension. Fails when the file's status can not be read or
  // the copy fails (the name then stays taken).
  std::expected<void, platform::Error> addFile(const std::filesystem::path& source, std::string_view name,
                                               const std::optional<platform::extension::UTType>& type);

  // A safe name for `proposed` that no file of this share has yet, ignoring case and Unicode
  // normalization; it is taken by this call.
  std::string uniqueName(std::string_view proposed);

  // Writes request.json (through request.json.tmp and a rename). Fails with "Nothing in this share
  // can be sent with Glintmere." when the share has no file, no body part and no subject.
  std::expected<void, platform::Error> write();

  // Removes the folder and everything in it; errors are ignored.
  void discard();

  std::uint64_t fileCount() const { return files_.size(); }
  const std::string& identifier() const { return identifier_; }
  const std::filesystem::path& directory() const { return directory_; }

  // request.json's exact text for the share as it stands.
  std::string record_text() const;

 private:
  platform::extension::ExtensionSystem system_;
  std::filesystem::path directory_;
  std::vector<SharedFileRecord> files_;
  std::set<std::string> taken_names_;  // keys: canonical decomposition, then lower case
  std::optional<std::string> subject_;
  std::vector<std::string> body_parts_;
  const std::string identifier_;
};

}  // namespace glintmere::share
