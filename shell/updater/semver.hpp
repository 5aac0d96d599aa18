#pragma once
// Semantic versions (semver.org 2.0.0) as update descriptions and bundles state them: parsed strictly,
// compared by precedence.
#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace glintmere::shell::updater {

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers after "-"; empty for a release
  std::string build;                      // after "+"; ignored by comparison
};

// "1.2.3", "v1.2.3", "1.2.3-beta.2+exp.sha.5114f85". One leading "v" is allowed; numbers have no
// leading zeros and fit 64 bits; identifiers are [0-9A-Za-z-] and not empty. Anything else is
// "`<text>` is not a semantic version".
std::expected<SemVer, std::string> parse_semver(std::string_view text);

// Precedence: numbers first; a pre-release is lower than its release; pre-release identifiers
// compare one by one (numeric below alphanumeric, numbers by value, text by ASCII), a shorter list
// lower when all before are equal. The build part never counts, so 1.0.0+a equals 1.0.0+b.
std::strong_ordering compare(const SemVer& a, const SemVer& b);

inline bool operator<(const SemVer& a, const SemVer& b) { return compare(a, b) < 0; }
inline bool operator>(const SemVer& a, const SemVer& b) { return compare(a, b) > 0; }

}  // namespace glintmere::shell::updater
