#include "share/glintmere_share_request.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/file_copy.hpp"
#include "platform/unicode.hpp"
#include "share/file_names.hpp"
#include "share/share_error.hpp"
#include "share/write_file.hpp"
#include "shell/json/write.hpp"

namespace glintmere::share {
namespace {

using platform::Error;
using platform::extension::UTType;

std::string ascii_lowercase(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// Makes `folder` unless it is a folder already (a link in its place is not one).
std::expected<void, Error> make_folder(const std::filesystem::path& folder, bool must_be_new) {
  if (mkdir(folder.c_str(), 0777) == 0) return {};
  int error = errno;
  struct stat status {};
  if (error == EEXIST && !must_be_new) {
    if (lstat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) return {};
    error = ENOTDIR;
  }
  return std::unexpected(platform::posix_error(
      error, "The folder “" + folder.filename().string() + "” could not be made: " + platform::errno_text(error) + "."));
}

// A file this small is copied on the spot: handing it to a copy thread and back would take longer.
constexpr std::uint64_t kCopyAtOnceBelowBytes = std::uint64_t{1} << 20;

std::string size_text(const std::optional<std::uint64_t>& size) {
  return size ? std::to_string(*size) : std::string(kNullText);
}

// Two names are the same file's when they differ only in case or Unicode normalization.
std::string name_key(const std::string& name) {
  return platform::lowercased(platform::decomposed_with_canonical_mapping(name));
}

// The name tried in the n-th place for a split proposal: the first as it is, the others with " (n)".
std::string candidate_name(const SplitName& split, std::uint64_t n) {
  const std::string suffix = n == 1 ? std::string() : " (" + std::to_string(n) + ")";
  const std::size_t fixed = suffix.size() + split.dotted_extension.size();
  const std::size_t budget = fixed < kNameBudget ? kNameBudget - fixed : 0;
  std::string stem = Truncated(split.stem, budget);
  // A stem whose first character alone is over the budget would leave a name that is empty or
  // starts with the extension's dot.
  if (stem.empty()) stem = Truncated(kFallbackName, budget);
  return stem + suffix + split.dotted_extension;
}

}  // namespace

std::expected<std::unique_ptr<GlintmereShareRequest>, Error> GlintmereShareRequest::requestWithError(
    const platform::extension::ExtensionSystem& system) {
  const auto groups = system.entitlement(kApplicationGroupsEntitlement);
  std::optional<std::filesystem::path> container;
  if (groups && groups->kind == platform::PlistValue::Kind::Array && !groups->array.empty() &&
      groups->array.front().kind == platform::PlistValue::Kind::String)
    container = system.group_container(groups->array.front().string);
  if (!container) return std::unexpected(GlintmereShareError(system, kNoContainerText));

  std::string identifier = ascii_lowercase(system.new_uuid());
  const std::filesystem::path shares = *container / kSharesFolder;
  if (auto made = make_folder(shares, false); !made) return std::unexpected(std::move(made.error()));
  const std::filesystem::path directory = shares / identifier;
  if (auto made = make_folder(directory, true); !made) return std::unexpected(std::move(made.error()));
  return std::make_unique<GlintmereShareRequest>(system, std::move(identifier), directory);
}

GlintmereShareRequest::GlintmereShareRequest(const platform::extension::ExtensionSystem& system,
                                             std::string identifier, std::filesystem::path directory)
    : system_(system), directory_(std::move(directory)), identifier_(std::move(identifier)) {}

void GlintmereShareRequest::offerSubject(const std::optional<std::string>& subject) {
  if (!subject_ && subject) subject_ = *subject;
}

void GlintmereShareRequest::addBody(const std::optional<std::string>& text) {
  if (!text) return;
  std::string part = platform::trimmed(*text, platform::is_whitespace_or_newline);
  if (part.empty()) return;
  for (const std::string& kept : body_parts_)
    if (kept == part) return;
  body_parts_.push_back(std::move(part));
}

std::expected<void, Error> GlintmereShareRequest::addFile(const std::filesystem::path& source, std::string_view name,
                                                          const std::optional<UTType>& type) {
  // Where this file fails or is logged as skipped, a failed copy of an earlier one is the error: the
  // share ended there before this file was looked at.
  auto resources = system_.file_resource_values(source);
  if (!resources) {
    if (auto earlier = finishCopies(); !earlier) return earlier;
    return std::unexpected(std::move(resources.error()));
  }

  // A copy under way that passes the size limit takes no place among the files.
  if (files_.size() >= kMaxFiles && !under_way_.empty()) {
    if (auto earlier = finishCopies(); !earlier) return earlier;
  }
  if (!resources->is_regular_file || resources->file_size.value_or(0) > kMaxFileBytes || files_.size() >= kMaxFiles)
    return skipFile(name, resources->file_size);

  if (name_hangs_on_copies(name)) {
    if (auto earlier = finishCopies(); !earlier) return earlier;
  }
  std::string unique = uniqueName(name);
  // The size read above only chooses how to copy: the limit is held on the bytes the copy finds.
  if (resources->file_size.value_or(0) < kCopyAtOnceBelowBytes) {
    auto copied = platform::copy_regular_file(source, directory_ / unique, kMaxFileBytes);
    if (!copied) {
      if (auto earlier = finishCopies(); !earlier) return earlier;
      return std::unexpected(std::move(copied.error()));
    }
    if (!copied->whole) {
      release_name(unique);
      return skipFile(name, copied->size);
    }
  } else {
    under_way_.push_back(
        CopyUnderWay{copies_.start(source, directory_ / unique, kMaxFileBytes), unique, std::string(name)});
  }

  std::optional<std::string> mime;
  if (type)
    mime = platform::extension::preferred_mime_type(*type);
  else if (resources->content_type)
    mime = platform::extension::preferred_mime_type(*resources->content_type);
  if (!mime) {
    const std::string_view extension = path_extension(unique);
    if (!extension.empty())
      mime = platform::extension::preferred_mime_type(platform::extension::type_with_filename_extension(extension));
  }
  files_.push_back(SharedFileRecord{std::move(unique), mime.value_or("")});
  return {};
}

std::expected<void, Error> GlintmereShareRequest::addFileNow(const std::filesystem::path& source, std::string_view name,
                                                             const std::optional<UTType>& type) {
  if (auto added = addFile(source, name, type); !added) return added;
  return finishCopies();
}

std::expected<void, Error> GlintmereShareRequest::skipFile(std::string_view name,
                                                           const std::optional<std::uint64_t>& size) {
  if (auto earlier = finishCopies(); !earlier) return earlier;
  log_skipped(name, size, files_.size());
  return {};
}

void GlintmereShareRequest::log_skipped(std::string_view name, const std::optional<std::uint64_t>& size,
                                        std::size_t taken) const {
  platform::log_write(GlintmereShareLog(system_), platform::LogLevel::Default,
                      "skipped " + std::string(name) + " (" + size_text(size) + " bytes, " + std::to_string(taken) +
                          " files taken)");
}

std::string GlintmereShareRequest::uniqueName(std::string_view proposed) {
  const SplitName split = split_extension(sanitized_name(proposed));
  for (std::uint64_t n = 1;; ++n) {
    std::string candidate = candidate_name(split, n);
    if (taken_names_.insert(name_key(candidate)).second) return candidate;
  }
}

bool GlintmereShareRequest::name_hangs_on_copies(std::string_view proposed) const {
  return !under_way_.empty() &&
         taken_names_.contains(name_key(candidate_name(split_extension(sanitized_name(proposed)), 1)));
}

void GlintmereShareRequest::release_name(const std::string& name) { taken_names_.erase(name_key(name)); }

std::string GlintmereShareRequest::record_text() const {
  nlohmann::ordered_json files = nlohmann::ordered_json::array();
  for (const SharedFileRecord& file : files_) files.push_back({{"name", file.name}, {"type", file.type}});
  nlohmann::ordered_json body = nullptr;
  if (!body_parts_.empty()) {
    std::string joined;
    for (const std::string& part : body_parts_) {
      if (!joined.empty()) joined += '\n';
      joined += part;
    }
    body = joined;
  }
  nlohmann::ordered_json subject = nullptr;
  if (subject_) subject = *subject_;
  nlohmann::ordered_json record = nlohmann::ordered_json::object();
  record["subject"] = std::move(subject);
  record["body"] = std::move(body);
  record["files"] = std::move(files);
  return json::to_json_text(record);
}

std::expected<void, Error> GlintmereShareRequest::finishCopies() {
  platform::FileCopyBatch::Ended ended = copies_.wait();
  // In the order the copies were started, each stopped one is skipped as it would have been had it
  // ended before the next file was looked at: the files taken before it are the records before its own.
  for (const platform::FileCopyBatch::Stopped& stopped : ended.stopped) {
    const auto copy = std::ranges::find(under_way_, stopped.copy, &CopyUnderWay::copy);
    if (copy == under_way_.end()) continue;
    const auto record = std::ranges::find(files_, copy->name, &SharedFileRecord::name);
    const auto taken = static_cast<std::size_t>(record - files_.begin());
    if (record != files_.end()) files_.erase(record);
    release_name(copy->name);
    log_skipped(copy->proposed, stopped.size, taken);
  }
  under_way_.clear();
  if (ended.failure) return std::unexpected(std::move(*ended.failure));
  return {};
}

std::expected<void, Error> GlintmereShareRequest::write() {
  if (auto copied = finishCopies(); !copied) return copied;
  if (files_.empty() && body_parts_.empty() && !subject_)
    return std::unexpected(GlintmereShareError(system_, kNothingToSendText));
  const std::string record = record_text();
  if (record.size() > kMaxRecordBytes)
    return std::unexpected(GlintmereShareError(system_, too_long_text(record.size(), kMaxRecordBytes)));
  const std::filesystem::path temporary = directory_ / kRequestTemporaryFile;
  if (auto written = write_file(temporary, record, Existing::Replace); !written) return written;
  if (std::rename(temporary.c_str(), (directory_ / kRequestFile).c_str()) != 0)
    return std::unexpected(platform::posix_error(errno));
  return {};
}

void GlintmereShareRequest::discard() {
  (void)copies_.wait();
  std::error_code ignored;
  std::filesystem::remove_all(directory_, ignored);
}

}  // namespace glintmere::share
