#include "src/notifications/notification_target.hpp"

#include <utility>

#include "shell/json/read.hpp"
#include "shell/json/write.hpp"
#include "src/main/unicode_text.hpp"

namespace glintmere {
namespace {

bool holds_1_to(std::string_view text, std::size_t max_chars) {
  return !trim_white_space(text).empty() && count_chars(text) <= max_chars;
}

}  // namespace

std::expected<NotificationTarget, std::string> validate_target(RawTarget raw) {
  if (!holds_1_to(raw.account_id, kMaxAccountIdChars))
    return std::unexpected("accountId must contain 1 to 256 characters");
  if (!holds_1_to(raw.path, kMaxTargetPathChars)) return std::unexpected("path must contain 1 to 1024 characters");
  return NotificationTarget{std::move(raw.account_id), std::move(raw.path), raw.uid};
}

std::string encode_target(const NotificationTarget& target) {
  std::string out = "{\"accountId\":";
  json::write_string(out, target.account_id);
  out += ",\"path\":";
  json::write_string(out, target.path);
  if (target.uid) out += ",\"uid\":" + std::to_string(*target.uid);
  out += '}';
  return out;
}

std::expected<NotificationTarget, std::string> read_saved_target(std::string_view text) {
  auto raw = json::parse_as<RawTarget>(text);
  if (!raw) return std::unexpected(std::move(raw.error()));
  return validate_target(std::move(*raw));
}

}  // namespace glintmere
