#pragma once
// The application's menu bar as a plain value: the program reads and edits it with the operations
// below, then hands it to the shell (AppHandle::set_menu), which draws it and reports clicks on the
// program's own items as menu events on the main thread.
#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace glintmere::shell {

class AppHandle;

// Modifier bits of an accelerator. `kPrimary` is the platform's command key: Control here.
enum AcceleratorModifier : unsigned {
  kPrimary = 1u << 0,
  kShift = 1u << 1,
  kAlt = 1u << 2,
  kSuper = 1u << 3,
};

// A keyboard shortcut. `key` is one printable ASCII character (letters in lower case) or a key name:
// "F1"…"F24", "Enter", "Escape", "Space", "Tab", "Backspace", "Delete", "Insert", "Home", "End",
// "PageUp", "PageDown", "Up", "Down", "Left", "Right".
struct Accelerator {
  unsigned modifiers = 0;
  std::string key;
  bool operator==(const Accelerator&) const = default;
};

// Reads "CmdOrCtrl+Shift+R" and the like: modifiers and one key joined by "+", names compared without
// regard to case. Nothing when the text names no key, an unknown modifier or key, or a key twice.
std::optional<Accelerator> parse_accelerator(std::string_view text);

// The standard items, which the shell performs itself.
enum class PredefinedKind {
  About,
  Services,
  Hide,
  HideOthers,
  Quit,
  Undo,
  Redo,
  Cut,
  Copy,
  Paste,
  SelectAll,
  ToggleFullScreen,
  Minimize,
  Maximize,
  CloseWindow,
};

// The shortcut the shell gives a standard item, if any.
std::optional<Accelerator> standard_accelerator(PredefinedKind kind);

// An item of the program's own: clicking it (or its accelerator) sends a menu event carrying `id`.
struct CustomItem {
  std::string id;
  std::string text;
  bool enabled = true;
  std::optional<Accelerator> accelerator;
  bool operator==(const CustomItem&) const = default;
};

struct PredefinedItem {
  PredefinedKind kind;
  std::string text;
  bool operator==(const PredefinedItem&) const = default;
};

struct Separator {
  bool operator==(const Separator&) const = default;
};

struct MenuItem;

struct Submenu {
  std::string text;
  bool enabled = true;
  std::vector<MenuItem> items;
  bool operator==(const Submenu&) const;
};

struct MenuItem {
  std::variant<CustomItem, PredefinedItem, Separator, Submenu> value;
  bool operator==(const MenuItem&) const = default;
};

struct MenuBar {
  std::vector<MenuItem> items;  // the top level, usually submenus only
  bool operator==(const MenuBar&) const = default;
};

// The default menu bar of an application named `product`: the application menu (About, Services, Hide,
// Hide Others, Quit), Edit, View (Toggle Full Screen) and Window (Minimize, Maximize, Close Window).
MenuBar standard_menu_bar(std::string_view product);

// A custom item. An accelerator that does not parse leaves the item without one; an empty id is an
// error, since a click on the item could not say which item it was.
std::expected<MenuItem, std::string> custom_item(std::string id, std::string text, bool enabled,
                                                 std::string_view accelerator = {});
MenuItem predefined_item(PredefinedKind kind, std::string text);
MenuItem separator();
std::expected<MenuItem, std::string> submenu(std::string text, bool enabled, std::vector<MenuItem> items);

// Edits. Positions count from 0 among all items, separators included; inserting at the size appends.
std::expected<void, std::string> insert_item(std::vector<MenuItem>& items, MenuItem item, std::size_t position);
std::expected<MenuItem, std::string> remove_item(std::vector<MenuItem>& items, std::size_t position);
// The submenu at a top-level position of the bar, or an error when there is none there.
std::expected<Submenu*, std::string> submenu_at(MenuBar& bar, std::size_t position);

// The text an item shows, when it has one (separators have none).
std::optional<std::string_view> item_text(const MenuItem& item);

// A click on one of the program's own items.
struct MenuEvent {
  std::string id;
};

using MenuEventHandler = std::function<void(const AppHandle&, const MenuEvent&)>;

// The window whose top carries the menu bar (desktops here have no global menu bar); the accelerators
// work in every window.
inline constexpr std::string_view kMenuBarWindow = "main";

}  // namespace glintmere::shell
