#pragma once
// The mail a notification leads to, in the form the page sends it and a notification stores it.
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "shell/json/read.hpp"
#include "shell/json/record.hpp"

namespace glintmere {

struct RawTarget {
  std::string account_id;
  std::string path;
  std::optional<std::uint32_t> uid;  // never 0
};

// A uid is a positive 32-bit integer; null means none.
struct ReadTargetUid {
  std::expected<std::optional<std::uint32_t>, std::string> operator()(const nlohmann::json& value) const {
    if (value.is_null()) return std::nullopt;
    auto uid = json::read_integer<std::uint32_t>(value, 1, std::numeric_limits<std::uint32_t>::max());
    if (!uid) return std::unexpected(std::move(uid.error()));
    return *uid;
  }
};

// {"accountId": …, "path": …, "uid": …} with uid optional, or [accountId, path, uid].
inline auto json_record(std::type_identity<RawTarget>) {
  return json::record<RawTarget>("RawTarget", json::array_form(3, 3),
                                 json::required_field("accountId", &RawTarget::account_id),
                                 json::required_field("path", &RawTarget::path),
                                 json::optional_field("uid", &RawTarget::uid, ReadTargetUid{}));
}

}  // namespace glintmere
