#pragma once
// The program's own quit item, which takes the place of the standard Quit item so that quitting goes
// through the program's exit request (and so through the quit hand-shake with the page).
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "shell/menu.hpp"

namespace glintmere {

struct QuitItemPlace {
  std::size_t position;
  std::string text;
  bool operator==(const QuitItemPlace&) const = default;
};

// The first standard item whose text is at least 4 bytes long and begins with "Quit" (case-sensitive),
// with its position among all items; nothing when there is none.
std::optional<QuitItemPlace> find_quit_item(const std::vector<shell::MenuItem>& items);

// Item "quit" with `text`, enabled, accelerator CmdOrCtrl+Q.
std::expected<shell::MenuItem, std::string> make_quit_item(std::string text);

}  // namespace glintmere
