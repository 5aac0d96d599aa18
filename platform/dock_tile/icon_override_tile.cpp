#include "platform/dock_tile/icon_override_tile.hpp"

#include <algorithm>
#include <cstdlib>
#include <span>
#include <string_view>
#include <utility>

#include "platform/dock_tile/icon_theme_override.hpp"
#include "platform/dock_tile/managed_desktop_entry.hpp"
#include "platform/home_folder.hpp"

namespace glintmere::platform {
namespace {

namespace fs = std::filesystem;

class OverrideTile final : public IconOverrideTile {
 public:
  OverrideTile(IconPlaces places, std::string identifier, bool running)
      : places_(std::move(places)), identifier_(std::move(identifier)), running_(running) {}

  TileSize size() const override { return {kTileSide, kTileSide}; }
  void set_content_view(std::optional<ImageView> view) override { view_ = std::move(view); }

  void display() override {
    if (view_ && view_->image) {
      if (auto png = extension::png_representation(view_->image)) show(*png);
      return;
    }
    if (!running_) {
      clear();
      return;
    }
    if (!application_image_) return;  // not set yet: the look shown before the start stays
    if (*application_image_) {
      show(**application_image_);
    } else {
      clear();
    }
  }

  void application_launched() override { running_ = true; }

  void application_terminated() override {
    running_ = false;
    application_image_.reset();
  }

  // An image that comes before the application's start is announced (it may send it before its name
  // is on the bus) is kept for it.
  void set_application_icon_image(std::optional<std::vector<std::uint8_t>> png) override {
    application_image_ = std::move(png);
    if (running_) display();
  }

 private:
  // The theme first, so that a dock that looks the name up once the entry changes finds it done.
  void show(std::span<const std::uint8_t> png) {
    show_icon_override(places_.data_home, identifier_, png);
    if (auto entry = session_desktop_entry(places_.data_home, places_.data_dirs, identifier_))
      show_icon_in_entry(*entry, entry_icon_folder(places_.data_home, identifier_), png);
  }
  void clear() {
    clear_icon_override(places_.data_home, identifier_);
    if (auto entry = session_desktop_entry(places_.data_home, places_.data_dirs, identifier_))
      restore_installed_entry(*entry, entry_icon_folder(places_.data_home, identifier_));
  }

  IconPlaces places_;
  std::string identifier_;
  bool running_;
  std::optional<ImageView> view_;
  std::optional<std::optional<std::vector<std::uint8_t>>> application_image_;  // outer: whether it was set
};

}  // namespace

std::optional<fs::path> user_data_home() {
  if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && data[0] == '/') return fs::path(data);
  auto home = home_folder();
  if (!home) return std::nullopt;
  return *home / ".local" / "share";
}

std::vector<fs::path> system_data_dirs() {
  std::vector<fs::path> folders;
  if (const char* dirs = std::getenv("XDG_DATA_DIRS"); dirs != nullptr) {
    std::string_view rest(dirs);
    while (!rest.empty()) {
      const std::string_view folder = rest.substr(0, rest.find(':'));
      // XDG Base Directory Specification: a relative path is not valid and is ignored.
      if (folder.starts_with('/')) folders.emplace_back(folder);
      rest.remove_prefix(std::min(rest.size(), folder.size() + 1));
    }
  }
  if (folders.empty()) folders = {"/usr/local/share", "/usr/share"};
  return folders;
}

std::unique_ptr<IconOverrideTile> icon_override_tile(IconPlaces places, std::string identifier,
                                                     bool application_running) {
  return std::make_unique<OverrideTile>(std::move(places), std::move(identifier), application_running);
}

}  // namespace glintmere::platform
