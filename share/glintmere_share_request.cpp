#include "share/glintmere_share_request.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/extension/file_resources.hpp"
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

std::string size_text(const std::optional<std::uint64_t>& size) {
  return size ? std::to_string(*size) : std::string(kNullText);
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
  auto resources = platform::extension::file_resource_values(source);
  if (!resources) return std::unexpected(std::move(resources.error()));

  if (!resources->is_regular_file || resources->file_size.value_or(0) > kMaxFileBytes || files_.size() >= kMaxFiles) {
    platform::log_write(GlintmereShareLog(system_), platform::LogLevel::Default,
                        "skipped " + std::string(name) + " (" + size_text(resources->file_size) + " bytes, " +
                            std::to_string(files_.size()) + " files taken)");
    return {};
  }

  std::string unique = uniqueName(name);
  if (auto copied = platform::copy_regular_file(source, directory_ / unique); !copied)
    return std::unexpected(std::move(copied.error()));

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

std::string GlintmereShareRequest::uniqueName(std::string_view proposed) {
  const SplitName split = split_extension(sanitized_name(proposed));
  for (std::uint64_t n = 1;; ++n) {
    const std::string suffix = n == 1 ? std::string() : " (" + std::to_string(n) + ")";
    const std::size_t fixed = suffix.size() + split.dotted_extension.size();
    const std::size_t budget = fixed < kNameBudget ? kNameBudget - fixed : 0;
    std::string stem = Truncated(split.stem, budget);
    // A stem whose first character alone is over the budget would leave a name that is empty or
    // starts with the extension's dot.
    if (stem.empty()) stem = Truncated(kFallbackName, budget);
    std::string candidate = stem + suffix + split.dotted_extension;
    std::string key = platform::lowercased(platform::decomposed_with_canonical_mapping(candidate));
    if (taken_names_.insert(std::move(key)).second) return candidate;
  }
}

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

std::expected<void, Error> GlintmereShareRequest::write() {
  if (files_.empty() && body_parts_.empty() && !subject_)
    return std::unexpected(GlintmereShareError(system_, kNothingToSendText));
  const std::filesystem::path temporary = directory_ / kRequestTemporaryFile;
  if (auto written = write_file(temporary, record_text(), Existing::Replace); !written) return written;
  if (std::rename(temporary.c_str(), (directory_ / kRequestFile).c_str()) != 0)
    return std::unexpected(platform::posix_error(errno));
  return {};
}

void GlintmereShareRequest::discard() {
  std::error_code ignored;
  std::filesystem::remove_all(directory_, ignored);
}

}  // namespace glintmere::share
