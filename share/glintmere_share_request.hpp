#pragma once
// One hand-over folder being filled: made in the app group container when a share starts, it takes
// the share's subject and text parts and a copy of each shared file under a safe, unique name, and
// is written out as request.json when the share is done; on failure it is removed.
//
// Used by one chain of steps at a time; it has no lock of its own. The bytes of its larger copies
// move on threads of its copy batch, a few files at once, while the chain goes on: what the share decides
// (which files, their names, the record, the log lines and errors) is decided in order, as if each
// copy had ended before the next step began. Where a decision hangs on how a copy under way ends (a
// copy stopped at the size limit takes no file and no name), the copies under way end first.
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
#include "platform/file_copy_batch.hpp"
#include "platform/share_limits.hpp"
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
  static constexpr std::size_t kMaxFiles = platform::kMaxShareFiles;
  static constexpr std::uint64_t kMaxFileBytes = platform::kMaxShareFileBytes;
  static constexpr std::uint64_t kMaxRecordBytes = platform::kMaxShareRequestBytes;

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
  // skipped, which is no failure. The limit holds for the bytes copied too: a file that passes it
  // while it is copied is skipped in the same way, its copy removed and its name not taken. `type`
  // (when given) decides the MIME type recorded, else the file's content type, else its name's
  // extension. Fails when the file's status can not be read or the copy fails (the name then stays
  // taken). The copy itself may still be under way on return; its end (its failure, or its skip and
  // log line) then comes with the next addFile that fails or logs, finishCopies() or write(). The
  // source must stay until then.
  std::expected<void, platform::Error> addFile(const std::filesystem::path& source, std::string_view name,
                                               const std::optional<platform::extension::UTType>& type);

  // addFile, then finishCopies: for a source that is gone once the caller returns (a temporary file).
  std::expected<void, platform::Error> addFileNow(const std::filesystem::path& source, std::string_view name,
                                                  const std::optional<platform::extension::UTType>& type);

  // Logs `name` as skipped, as a file too large or not regular is (a size of none shows as
  // "(null)"), once the copies under way have ended: no failure, unless one of those copies failed.
  std::expected<void, platform::Error> skipFile(std::string_view name, const std::optional<std::uint64_t>& size);

  // A safe name for `proposed` that no file of this share has yet, ignoring case and Unicode
  // normalization; it is taken by this call.
  std::string uniqueName(std::string_view proposed);

  // Waits for the copies under way, and skips those stopped at the size limit; the error is that of
  // the first one that failed.
  std::expected<void, platform::Error> finishCopies();

  // Once every copy has ended, writes request.json (through request.json.tmp and a rename). Fails
  // with the first failed copy's error, else with "Nothing in this share can be sent with
  // Glintmere." when the share has no file, no body part and no subject, else, writing nothing,
  // when the record would take more than kMaxRecordBytes, which the program does not read.
  std::expected<void, platform::Error> write();

  // Removes the folder and everything in it, once no copy is under way; errors are ignored.
  void discard();

  std::uint64_t fileCount() const { return files_.size(); }
  const std::string& identifier() const { return identifier_; }
  const std::filesystem::path& directory() const { return directory_; }

  // request.json's exact text for the share as it stands.
  std::string record_text() const;

 private:
  // A copy under way on the batch, and the file it is for.
  struct CopyUnderWay {
    std::size_t copy;
    std::string name;      // the unique name taken for it
    std::string proposed;  // as the log names it
  };

  // Whether uniqueName(proposed) could come out otherwise once the copies under way have ended: its
  // plain name is taken, maybe by one of them.
  bool name_hangs_on_copies(std::string_view proposed) const;
  void release_name(const std::string& name);
  void log_skipped(std::string_view name, const std::optional<std::uint64_t>& size, std::size_t taken) const;

  platform::extension::ExtensionSystem system_;
  std::filesystem::path directory_;
  std::vector<SharedFileRecord> files_;
  std::set<std::string> taken_names_;  // keys: canonical decomposition, then lower case
  std::optional<std::string> subject_;
  std::vector<std::string> body_parts_;
  const std::string identifier_;
  std::vector<CopyUnderWay> under_way_;
  platform::FileCopyBatch copies_;
};

}  // namespace glintmere::share
