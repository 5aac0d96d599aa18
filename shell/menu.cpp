#include "shell/menu.hpp"

namespace glintmere::shell {

bool Submenu::operator==(const Submenu& other) const {
  return text == other.text && enabled == other.enabled && items == other.items;
}

std::expected<MenuItem, std::string> custom_item(std::string id, std::string text, bool enabled,
                                                 std::string_view accelerator) {
  if (id.empty()) return std::unexpected("a menu item needs an id");
  CustomItem item{std::move(id), std::move(text), enabled, std::nullopt};
  if (!accelerator.empty()) item.accelerator = parse_accelerator(accelerator);
  return MenuItem{std::move(item)};
}

MenuItem predefined_item(PredefinedKind kind, std::string text) { return MenuItem{PredefinedItem{kind, std::move(text)}}; }

MenuItem separator() { return MenuItem{Separator{}}; }

std::expected<MenuItem, std::string> submenu(std::string text, bool enabled, std::vector<MenuItem> items) {
  // A nameless submenu would be an empty slot in the menu bar, which no one could open.
  if (text.empty()) return std::unexpected("a submenu needs a text");
  return MenuItem{Submenu{std::move(text), enabled, std::move(items)}};
}

std::expected<void, std::string> insert_item(std::vector<MenuItem>& items, MenuItem item, std::size_t position) {
  if (position > items.size())
    return std::unexpected("cannot insert at position " + std::to_string(position) + " of a menu of " +
                           std::to_string(items.size()) + " items");
  items.insert(items.begin() + static_cast<std::ptrdiff_t>(position), std::move(item));
  return {};
}

std::expected<MenuItem, std::string> remove_item(std::vector<MenuItem>& items, std::size_t position) {
  if (position >= items.size())
    return std::unexpected("no item at position " + std::to_string(position) + " of a menu of " +
                           std::to_string(items.size()) + " items");
  MenuItem removed = std::move(items[position]);
  items.erase(items.begin() + static_cast<std::ptrdiff_t>(position));
  return removed;
}

std::expected<Submenu*, std::string> submenu_at(MenuBar& bar, std::size_t position) {
  if (position >= bar.items.size())
    return std::unexpected("the menu bar has no item at position " + std::to_string(position));
  auto* found = std::get_if<Submenu>(&bar.items[position].value);
  if (!found) return std::unexpected("the item at position " + std::to_string(position) + " is not a submenu");
  return found;
}

std::optional<std::string_view> item_text(const MenuItem& item) {
  if (const auto* custom = std::get_if<CustomItem>(&item.value)) return custom->text;
  if (const auto* predefined = std::get_if<PredefinedItem>(&item.value)) return predefined->text;
  if (const auto* sub = std::get_if<Submenu>(&item.value)) return sub->text;
  return std::nullopt;
}

}  // namespace glintmere::shell
