// Accelerator texts as programs write them for every platform ("CmdOrCtrl+Q"), read into the one form
// the engines draw from.
#include <array>
#include <cctype>
#include <utility>

#include "shell/menu.hpp"

namespace glintmere::shell {
namespace {

bool same_letters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

std::optional<unsigned> modifier_named(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, unsigned>, 12> kNames{{
      {"CmdOrCtrl", kPrimary},
      {"CommandOrControl", kPrimary},
      {"CmdOrControl", kPrimary},
      {"CommandOrCtrl", kPrimary},
      // The command key is Control on this platform, as on every desktop but the Mac.
      {"Cmd", kPrimary},
      {"Command", kPrimary},
      {"Ctrl", kPrimary},
      {"Control", kPrimary},
      {"Shift", kShift},
      {"Alt", kAlt},
      {"Option", kAlt},
      {"Super", kSuper},
  }};
  for (const auto& [known, bit] : kNames)
    if (same_letters(name, known)) return bit;
  return std::nullopt;
}

std::optional<std::string> key_named(std::string_view name) {
  if (name.size() == 1) {
    const auto c = static_cast<unsigned char>(name[0]);
    if (c <= ' ' || c >= 0x7f) return std::nullopt;
    return std::string(1, static_cast<char>(std::tolower(c)));
  }
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 20> kNames{{
      {"Enter", "Enter"},      {"Return", "Enter"}, {"Escape", "Escape"},     {"Esc", "Escape"},
      {"Space", "Space"},      {"Tab", "Tab"},      {"Backspace", "Backspace"}, {"Delete", "Delete"},
      {"Insert", "Insert"},    {"Home", "Home"},    {"End", "End"},           {"PageUp", "PageUp"},
      {"PageDown", "PageDown"}, {"Up", "Up"},       {"Down", "Down"},         {"Left", "Left"},
      {"Right", "Right"},      {"Plus", "+"},       {"Minus", "-"},           {"Comma", ","},
  }};
  for (const auto& [known, canonical] : kNames)
    if (same_letters(name, known)) return std::string(canonical);
  if ((name[0] == 'F' || name[0] == 'f') && name.size() <= 3) {
    unsigned number = 0;
    for (char c : name.substr(1)) {
      if (c < '0' || c > '9') return std::nullopt;
      number = number * 10 + static_cast<unsigned>(c - '0');
    }
    if (name[1] != '0' && number >= 1 && number <= 24) return "F" + std::to_string(number);
  }
  return std::nullopt;
}

}  // namespace

std::optional<Accelerator> parse_accelerator(std::string_view text) {
  Accelerator accelerator;
  bool have_key = false;
  while (!text.empty()) {
    // A "+" right after a separator (or at the start) is the plus key itself: "Ctrl++".
    std::size_t end = text.find('+', text.front() == '+' ? 1 : 0);
    std::string_view part = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (end != std::string_view::npos && text.empty()) return std::nullopt;  // "Ctrl+" names no key
    if (auto bit = modifier_named(part)) {
      if (have_key) return std::nullopt;  // modifiers come before the key
      accelerator.modifiers |= *bit;
      continue;
    }
    auto key = key_named(part);
    if (!key || have_key) return std::nullopt;
    accelerator.key = std::move(*key);
    have_key = true;
  }
  if (!have_key) return std::nullopt;
  return accelerator;
}

}  // namespace glintmere::shell
