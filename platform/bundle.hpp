#pragma once
// The program's application bundle: the ".app" folder it runs from, laid out as on macOS, and what
// its Contents/Info.plist declares.
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace glintmere::platform {

// What the bundle code reads from an Info.plist (an XML property list whose root is a dict).
struct InfoPlist {
  std::map<std::string, std::string> strings;  // the root dict's keys whose value is a <string>
  std::vector<std::string> url_schemes;        // CFBundleURLTypes[*].CFBundleURLSchemes[*], in order
};

// Reads the property list at `file`; an error names what is wrong (unreadable, not well-formed XML,
// no <plist><dict> root, a key without a value). Values other than strings are skipped.
std::expected<InfoPlist, std::string> read_info_plist(const std::filesystem::path& file);

// The bundle folder of the executable at `executable`: "<X><extension>" ("<X>.app" by default) when
// it lies in "<X><extension>/Contents/MacOS/"; none for any other (bare) executable.
std::optional<std::filesystem::path> bundle_of_executable(const std::filesystem::path& executable,
                                                          std::string_view extension = ".app");

struct Bundle {
  std::filesystem::path path;                     // the ".app" folder
  std::optional<std::string> identifier;          // CFBundleIdentifier
  std::optional<std::filesystem::path> executable;  // Contents/MacOS/<CFBundleExecutable>
  std::vector<std::string> url_schemes;           // the link schemes the bundle declares
};

// The bundle at `folder`. A missing or broken Info.plist, or an empty value, leaves the identifier
// and executable none: the folder is still the bundle, as on macOS.
Bundle load_bundle(const std::filesystem::path& folder);

// The file "<name>.<type>" (just "<name>" when `type` is empty) among the resources of `bundle`
// ("Contents/Resources"), when it exists and is a regular file; none otherwise, and for a name or
// type that would reach outside that folder.
std::optional<std::filesystem::path> path_for_resource(const Bundle& bundle, std::string_view name,
                                                       std::string_view type);

// The bundle this process runs from (found from /proc/self/exe), read on first ask and kept: an
// application (".app") or an app extension (".appex") inside one; none for a bare executable.
const std::optional<Bundle>& main_bundle();

// Whether the bundle this process runs from holds the resource, as path_for_resource finds it; false
// for a bare executable. Looked up once per resource and kept: the installed bundle does not change
// under a running program (an update replaces it whole and the program starts again), and pages ask
// on every call of some commands.
bool main_bundle_has_resource(std::string_view name, std::string_view type);

// One value of a property list, as far as this platform reads them: strings and arrays, and every
// other kind (numbers, booleans, dicts, data, dates) known only as "other".
struct PlistValue {
  enum class Kind { String, Array, Other };
  Kind kind = Kind::Other;
  std::string string;            // Kind::String
  std::vector<PlistValue> array;  // Kind::Array, in order
  bool operator==(const PlistValue&) const = default;
};

// The root dict of the property list at `file`, key by key; errors as read_info_plist's.
std::expected<std::map<std::string, PlistValue>, std::string> read_property_list(const std::filesystem::path& file);

// The value of the entitlement `key` that the bundle at `bundle` declares for its executable, in
// Contents/Resources/Entitlements.plist; none when the file or the key is missing or unreadable.
std::optional<PlistValue> entitlement_value(const std::filesystem::path& bundle, std::string_view key);

}  // namespace glintmere::platform
