#include "docktile/chosen_look.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace glintmere::docktile {
namespace {

template <std::size_t N>
std::string_view entry_or_default(const nlohmann::json& object, const char* key,
                                  const std::array<std::string_view, N>& table) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return table[0];
  const std::string& value = found->get_ref<const std::string&>();
  if (std::find(table.begin(), table.end(), value) == table.end()) return table[0];
  return value;
}

}  // namespace

std::optional<std::string> chosen_look(std::optional<std::string_view> appearance_json) {
  nlohmann::json object = nlohmann::json::object();
  if (appearance_json) {
    // Any fault in the text gives no object, without a word.
    nlohmann::json parsed = nlohmann::json::parse(*appearance_json, nullptr, /*allow_exceptions=*/false);
    if (parsed.is_object()) object = std::move(parsed);
  }
  const std::string_view icon = entry_or_default(object, "icon", kIcons);
  const std::string_view style = entry_or_default(object, "iconStyle", kStyles);
  if (icon == kIcons[0] && style == kStyles[0]) return std::nullopt;
  return std::string(icon) + "-" + std::string(style);
}

}  // namespace glintmere::docktile
