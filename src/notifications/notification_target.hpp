#pragma once
// The mail a notification leads to, once checked, and its JSON form: what a notification stores and
// what the page receives when the notification is clicked.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "src/notifications/raw_target.hpp"

namespace glintmere {

// A RawTarget that passed validate_target. The texts stay as the page sent them (untrimmed).
struct NotificationTarget {
  std::string account_id;
  std::string path;
  std::optional<std::uint32_t> uid;  // never 0
  bool operator==(const NotificationTarget&) const = default;
};

inline constexpr std::size_t kMaxAccountIdChars = 256;
inline constexpr std::size_t kMaxTargetPathChars = 1024;

// `accountId` must hold something besides white space and at most 256 characters, `path` the same
// with at most 1,024 ("accountId must contain 1 to 256 characters", "path must contain 1 to 1024
// characters"; accountId is checked first). Characters are counted on the untrimmed text.
std::expected<NotificationTarget, std::string> validate_target(RawTarget raw);

// {"accountId":…,"path":…,"uid":…}: compact, members in that order, "uid" only when there is one,
// strings escaped as JSON requires and otherwise written as their UTF-8 bytes.
std::string encode_target(const NotificationTarget& target);

// A target as a notification stored it (its JSON text), read and checked again; the reader's or the
// check's message otherwise.
std::expected<NotificationTarget, std::string> read_saved_target(std::string_view text);

}  // namespace glintmere
