#include "src/downloads/unique_destination.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "url/utf8.hpp"

namespace glintmere {
namespace {

constexpr int kMaxNumbered = 999;

// The name's stem and extension as file names split: the extension follows the last '.', also when
// it is empty; there is none without a '.', when the only '.' starts the name, or for "..".
struct StemAndExtension {
  std::string stem;
  std::optional<std::string> extension;
};

StemAndExtension split(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || name == "..") return {name, std::nullopt};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

// The longest start of the UTF-8 `text` within `bytes` bytes that ends between two characters.
std::string_view utf8_prefix(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  while (bytes > 0 && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80) --bytes;
  return text.substr(0, bytes);
}

// "{stem}{mark}.{ext}", or "{stem}{mark}" without extension, in at most `budget` bytes: the stem gives
// way, and an extension that would leave no room beside the mark for the stem is cut with the stem as
// one text, so that the mark stays.
std::string fitted_name(const StemAndExtension& parts, std::string_view mark, std::size_t budget) {
  const std::size_t room = budget > mark.size() ? budget - mark.size() : 0;
  if (parts.extension && parts.extension->size() + 1 < room) {
    std::string name(utf8_prefix(parts.stem, room - 1 - parts.extension->size()));
    return name.append(mark).append(".").append(*parts.extension);
  }
  std::string whole = parts.stem;
  if (parts.extension) whole.append(".").append(*parts.extension);
  return std::string(utf8_prefix(whole, room)).append(mark);
}

std::string number_mark(std::uint64_t n) { return " (" + std::to_string(n) + ")"; }

}  // namespace

bool path_taken(const std::filesystem::path& candidate, const ReservedPaths& reserved) {
  struct stat entry{};
  if (::lstat(candidate.c_str(), &entry) == 0) return true;
  // Compared as paths compare, element by element, which byte-for-byte equality implies.
  return reserved.contains(candidate);
}

Claim claim_destination(const std::filesystem::path& path, std::string_view partial_suffix) {
  if (!partial_suffix.empty()) {
    std::string partial = path.native();
    partial.append(partial_suffix);
    struct stat entry{};
    if (::lstat(partial.c_str(), &entry) == 0) return Claim::taken;
  }
  // O_EXCL makes the test and the creation one step: a file that turned up since anyone looked, or a
  // link of any kind, is "taken" and stays as it is.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return errno == EEXIST ? Claim::taken : Claim::refused;
  ::close(fd);
  return Claim::made;
}

std::optional<std::filesystem::path> unique_destination(
    const std::filesystem::path& folder, const std::filesystem::path& name, const ReservedPaths& reserved,
    std::string_view partial_suffix, const std::function<std::chrono::system_clock::time_point()>& wall_now) {
  // The web view's partial file takes the suffix on top of the name, so both must fit.
  const std::size_t budget =
      partial_suffix.size() < kMaxFileNameBytes ? kMaxFileNameBytes - partial_suffix.size() : 0;
  const StemAndExtension parts = split(url::detail::replace_invalid_utf8(name.native()));
  // Try 0 is the name itself, 1 to 999 are numbered, and the one after them is numbered by the clock.
  auto name_for = [&](int attempt) -> std::filesystem::path {
    if (attempt == 0) return name.native().size() <= budget ? name : std::filesystem::path(fitted_name(parts, "", budget));
    if (attempt <= kMaxNumbered) return fitted_name(parts, number_mark(static_cast<std::uint64_t>(attempt)), budget);
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(wall_now().time_since_epoch()).count();
    return fitted_name(parts, number_mark(millis > 0 ? static_cast<std::uint64_t>(millis) : 0), budget);
  };
  for (int attempt = 0; attempt <= kMaxNumbered + 1; ++attempt) {
    const std::filesystem::path candidate = folder / name_for(attempt);
    if (path_taken(candidate, reserved)) continue;
    switch (claim_destination(candidate, partial_suffix)) {
      case Claim::made:
        return candidate;
      case Claim::refused:
        return std::nullopt;  // the next name would fare no better
      case Claim::taken:
        break;  // it turned up since the look: the next name
    }
  }
  return std::nullopt;
}

}  // namespace glintmere
