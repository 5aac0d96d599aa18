#pragma once
// The running system's version, as the program's release checks ask for it.
#include <compare>

namespace glintmere::platform {

struct OsVersion {
  int major = 0;
  int minor = 0;
  int patch = 0;
  auto operator<=>(const OsVersion&) const = default;
};

// The release this platform layer answers as (see process_info.cpp for why it is not the kernel's).
OsVersion operating_system_version();

// True when operating_system_version() is `wanted` or later (major, then minor, then patch).
bool is_operating_system_at_least(OsVersion wanted);

}  // namespace glintmere::platform
