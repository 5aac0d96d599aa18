#include "shell/updater/update_description.hpp"

#include "shell/json/read.hpp"
#include "shell/updater/semver.hpp"

namespace glintmere::shell::updater {
namespace {

// Real versions are a few dozen bytes even with a long pre-release and build part; the offered version
// is shown in a dialog, where a text of thousands of bytes makes a window wider than any screen.
constexpr std::size_t kMaxVersionBytes = 256;

// Reads `count` digits at `at` as a number, or -1.
int digits(std::string_view text, std::size_t at, std::size_t count) {
  if (at + count > text.size()) return -1;
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

bool is_leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in(int year, int month) {
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap(year) ? 29 : days[month - 1];
}

}  // namespace

bool is_rfc3339_date_time(std::string_view text) {
  // full-date "T" partial-time time-offset
  const int year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
  if (year < 0 || month < 1 || month > 12 || day < 1 || text[4] != '-' || text[7] != '-' || day > days_in(year, month))
    return false;
  if (text.size() < 20 || (text[10] != 'T' && text[10] != 't')) return false;
  const int hour = digits(text, 11, 2), minute = digits(text, 14, 2), second = digits(text, 17, 2);
  // 60 is a leap second.
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 60 || text[13] != ':' ||
      text[16] != ':')
    return false;
  std::size_t at = 19;
  if (text[at] == '.') {
    const std::size_t first = ++at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    if (at == first) return false;
  }
  const std::string_view offset = text.substr(at);
  if (offset == "Z" || offset == "z") return true;
  if (offset.size() != 6 || (offset[0] != '+' && offset[0] != '-') || offset[3] != ':') return false;
  const int offset_hour = digits(offset, 1, 2), offset_minute = digits(offset, 4, 2);
  return offset_hour >= 0 && offset_hour <= 23 && offset_minute >= 0 && offset_minute <= 59;
}

std::expected<UpdateDescription, std::string> read_update_description(std::string_view text) {
  auto description = json::parse_as<UpdateDescription>(text);
  if (!description) return std::unexpected(std::move(description.error()));
  if (description->version.size() > kMaxVersionBytes)
    return std::unexpected("the version is longer than " + std::to_string(kMaxVersionBytes) + " bytes");
  if (auto version = parse_semver(description->version); !version) return std::unexpected(version.error());
  if (description->pub_date && !is_rfc3339_date_time(*description->pub_date))
    return std::unexpected("pub_date `" + *description->pub_date + "` is not an RFC 3339 date-time");
  return description;
}

}  // namespace glintmere::shell::updater
