// The menu bar every application of this shell starts with, laid out as the Mac lays out its standard
// menus, so that a program finds its items at the places it expects.
#include "shell/menu.hpp"

namespace glintmere::shell {

std::optional<Accelerator> standard_accelerator(PredefinedKind kind) {
  switch (kind) {
    case PredefinedKind::Quit: return Accelerator{kPrimary, "q"};
    case PredefinedKind::CloseWindow: return Accelerator{kPrimary, "w"};
    case PredefinedKind::ToggleFullScreen: return Accelerator{0, "F11"};
    // The editing items keep no shortcut of the menu's: the web view answers Ctrl+C and the others
    // itself, after the page has had its chance at the key.
    default: return std::nullopt;
  }
}

MenuBar standard_menu_bar(std::string_view product) {
  const std::string name(product);
  using K = PredefinedKind;
  auto sub = [](std::string text, std::vector<MenuItem> items) { return MenuItem{Submenu{std::move(text), true, std::move(items)}}; };
  MenuBar bar;
  bar.items.push_back(sub(name, {predefined_item(K::About, "About " + name), separator(),
                                 predefined_item(K::Services, "Services"), separator(),
                                 predefined_item(K::Hide, "Hide " + name), predefined_item(K::HideOthers, "Hide Others"),
                                 separator(), predefined_item(K::Quit, "Quit " + name)}));
  bar.items.push_back(sub("Edit", {predefined_item(K::Undo, "Undo"), predefined_item(K::Redo, "Redo"), separator(),
                                   predefined_item(K::Cut, "Cut"), predefined_item(K::Copy, "Copy"),
                                   predefined_item(K::Paste, "Paste"), predefined_item(K::SelectAll, "Select All")}));
  bar.items.push_back(sub("View", {predefined_item(K::ToggleFullScreen, "Toggle Full Screen")}));
  bar.items.push_back(sub("Window", {predefined_item(K::Minimize, "Minimize"), predefined_item(K::Maximize, "Maximize"),
                                     separator(), predefined_item(K::CloseWindow, "Close Window")}));
  return bar;
}

}  // namespace glintmere::shell
