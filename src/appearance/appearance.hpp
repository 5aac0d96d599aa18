#pragma once
// The look record: an app icon, its style and the window transparency, each one value of its table.
// Pure data and pure routines, shared by the program and by anything else that reads the stored look.
#include <array>
#include <span>
#include <string>
#include <string_view>

namespace glintmere {

// The tables, in their fixed order: the first entry of each is the default, and the look images
// follow the same order.
inline constexpr std::array<std::string_view, 5> kAppIcons = {"glintmere", "midnight", "slate", "paper", "moss"};
inline constexpr std::array<std::string_view, 3> kIconStyles = {"solid", "frosted", "clear"};
inline constexpr std::array<std::string_view, 3> kTransparencies = {"off", "subtle", "frosted"};

struct Appearance {
  std::string icon{kAppIcons[0]};
  std::string icon_style{kIconStyles[0]};
  std::string transparency{kTransparencies[0]};
  bool operator==(const Appearance&) const = default;
};

// Exact, case-sensitive byte comparison against the table's entries.
bool in_table(std::span<const std::string_view> table, std::string_view value);

// "glintmere", "solid", "off".
Appearance default_appearance();

// The default icon in the default style; the transparency plays no part.
bool is_default_look(const Appearance& look);

// Each field checked alone against its own table: a value outside it becomes the default's value for
// that field, the others are kept.
Appearance sanitize_appearance(Appearance look);

}  // namespace glintmere
