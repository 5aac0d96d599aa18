#include "src/menu/quit_item.hpp"

namespace glintmere {

std::optional<QuitItemPlace> find_quit_item(const std::vector<shell::MenuItem>& items) {
  for (std::size_t position = 0; position < items.size(); ++position) {
    const auto* standard = std::get_if<shell::PredefinedItem>(&items[position].value);
    if (standard && standard->text.starts_with("Quit")) return QuitItemPlace{position, standard->text};
  }
  return std::nullopt;
}

std::expected<shell::MenuItem, std::string> make_quit_item(std::string text) {
  return shell::custom_item("quit", std::move(text), true, "CmdOrCtrl+Q");
}

}  // namespace glintmere
