#pragma once
// What the update endpoint answers with status 200: a JSON object naming the offered version, where
// its signed bundle is, and the bundle's minisign signature.
//
//   {"version": "0.9.0", "url": "https://…/Glintmere-0.9.0.tar.gz", "signature": "<base64 of the .minisig file>",
//    "notes": "…", "pub_date": "2025-05-01T12:00:00Z"}
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "shell/json/record.hpp"

namespace glintmere::shell::updater {

struct UpdateDescription {
  std::string version;    // a semantic version, optionally with a leading "v"
  std::string url;        // the bundle, a .tar.gz of the application bundle
  std::string signature;  // base64 of the bundle's whole minisign signature file
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;  // RFC 3339
};

inline auto json_record(std::type_identity<UpdateDescription>) {
  namespace json = glintmere::json;
  return json::record<UpdateDescription>(
      "UpdateDescription", json::object_only, json::required_field("version", &UpdateDescription::version),
      json::required_field("url", &UpdateDescription::url),
      json::required_field("signature", &UpdateDescription::signature),
      json::optional_field("notes", &UpdateDescription::notes),
      json::optional_field("pub_date", &UpdateDescription::pub_date));
}

// Reads the endpoint's answer with the strict JSON reader; the version must be a semantic version of at
// most 256 bytes and pub_date, when given, an RFC 3339 date-time. Unknown keys are skipped.
std::expected<UpdateDescription, std::string> read_update_description(std::string_view text);

// "2025-05-01T12:00:00Z", "2025-05-01t12:00:00.25+02:00": RFC 3339's date-time, checked for form and
// for the ranges of its fields.
bool is_rfc3339_date_time(std::string_view text);

}  // namespace glintmere::shell::updater
