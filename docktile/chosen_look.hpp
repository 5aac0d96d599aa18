#pragma once
// The plug-in's own reading of the program's appearance.json: lenient, and not the program's. Only
// the icon and the style count, each checked alone against the plug-in's tables.
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace glintmere::docktile {

// The tables, in the program's order; element 0 of each is the default. They must stay equal to the
// program's tables.
inline constexpr std::array<std::string_view, 5> kIcons = {"glintmere", "midnight", "slate", "paper", "moss"};
inline constexpr std::array<std::string_view, 3> kStyles = {"solid", "frosted", "clear"};

// The look name "<icon>-<style>" that the file's bytes choose; none for the default look. Bytes that
// are not JSON, or JSON whose top level is not an object, choose the default. An "icon" or
// "iconStyle" that is not a string in its table (exact, case-sensitive) counts as element 0.
std::optional<std::string> chosen_look(std::optional<std::string_view> appearance_json);

}  // namespace glintmere::docktile
