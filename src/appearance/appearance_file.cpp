#include "src/appearance/appearance_file.hpp"

#include <type_traits>

#include "shell/json/read.hpp"
#include "shell/json/record.hpp"
#include "shell/json/write.hpp"

namespace glintmere {

auto json_record(std::type_identity<Appearance>) {
  namespace json = glintmere::json;
  return json::record<Appearance>("Appearance", json::array_form(0, 3),
                                  json::optional_field("icon", &Appearance::icon),
                                  json::optional_field("iconStyle", &Appearance::icon_style),
                                  json::optional_field("transparency", &Appearance::transparency));
}

std::expected<Appearance, std::string> read_appearance_file(std::string_view text) {
  return json::parse_as<Appearance>(text);
}

std::string appearance_file_text(const Appearance& look) {
  std::string out = "{\n  \"icon\": ";
  json::write_string(out, look.icon);
  out += ",\n  \"iconStyle\": ";
  json::write_string(out, look.icon_style);
  out += ",\n  \"transparency\": ";
  json::write_string(out, look.transparency);
  out += "\n}";
  return out;
}

}  // namespace glintmere
