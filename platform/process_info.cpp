#include "platform/process_info.hpp"

namespace glintmere::platform {

// The program asks for a release number only to learn whether the system has an interface that
// arrived in that macOS release (setting the default mail handler with a completion arrived in 12).
// A Linux kernel release answers a different question: 6.x would read as "older than 12" and shut
// the feature off although nothing is missing. What the program really depends on is this layer,
// so the layer answers with the macOS release whose interfaces it stands in for. Its stand-in for
// that one (GIO's default handlers in mimeapps.list) is present with every GLib this builds
// against, so there is no run-time condition under which it would answer an older release.
// Raise this only together with a stand-in for the newer release's interfaces.
constexpr OsVersion kInterfacesOfRelease{12, 0, 0};

OsVersion operating_system_version() { return kInterfacesOfRelease; }

bool is_operating_system_at_least(OsVersion wanted) { return operating_system_version() >= wanted; }

}  // namespace glintmere::platform
