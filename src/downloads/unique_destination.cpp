#include "src/downloads/unique_destination.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

std::string numbered(const StemAndExtension& parts, std::uint64_t n) {
  std::string name = parts.stem + " (" + std::to_string(n) + ")";
  if (parts.extension) name += "." + *parts.extension;
  return name;
}

}  // namespace

bool path_taken(const std::filesystem::path& candidate, const std::vector<std::filesystem::path>& reserved) {
  struct stat entry{};
  if (::lstat(candidate.c_str(), &entry) == 0) return true;
  // Compared as paths compare, element by element, which byte-for-byte equality implies.
  return std::find(reserved.begin(), reserved.end(), candidate) != reserved.end();
}

std::filesystem::path unique_destination(const std::filesystem::path& folder, const std::filesystem::path& name,
                                         const std::vector<std::filesystem::path>& reserved,
                                         const std::function<std::chrono::system_clock::time_point()>& wall_now) {
  std::filesystem::path candidate = folder / name;
  if (!path_taken(candidate, reserved)) return candidate;

  const StemAndExtension parts = split(url::detail::replace_invalid_utf8(name.native()));
  for (int n = 1; n <= kMaxNumbered; ++n) {
    candidate = folder / numbered(parts, n);
    if (!path_taken(candidate, reserved)) return candidate;
  }
  const auto since_epoch = wall_now().time_since_epoch();
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
  return folder / numbered(parts, millis > 0 ? static_cast<std::uint64_t>(millis) : 0);
}

}  // namespace glintmere
