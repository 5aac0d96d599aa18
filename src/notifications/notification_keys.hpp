#pragma once
// What a posted notification carries for the click that may come back: its user-info keys, the
// category of notifications with a code, and that category's one action.
#include <string_view>

namespace glintmere {

inline constexpr std::string_view kTargetKey = "glintmereTarget";
inline constexpr std::string_view kCodeKey = "glintmereCode";
inline constexpr std::string_view kCodeCategory = "glintmere.code";
inline constexpr std::string_view kCopyCodeAction = "copy-code";
inline constexpr std::string_view kCopyCodeTitle = "Copy code";

}  // namespace glintmere
