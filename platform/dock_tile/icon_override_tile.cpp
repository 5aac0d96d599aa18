#include "platform/dock_tile/icon_override_tile.hpp"

#include <cstdlib>
#include <utility>

#include "platform/dock_tile/icon_theme_override.hpp"
#include "platform/home_folder.hpp"

namespace glintmere::platform {
namespace {

namespace fs = std::filesystem;

class OverrideTile final : public IconOverrideTile {
 public:
  OverrideTile(fs::path data_home, std::string identifier, bool running)
      : data_home_(std::move(data_home)), identifier_(std::move(identifier)), running_(running) {}

  TileSize size() const override { return {kTileSide, kTileSide}; }
  void set_content_view(std::optional<ImageView> view) override { view_ = std::move(view); }

  void display() override {
    if (view_ && view_->image) {
      if (auto png = extension::png_representation(view_->image)) show_icon_override(data_home_, identifier_, *png);
      return;
    }
    if (!running_) {
      clear_icon_override(data_home_, identifier_);
      return;
    }
    if (!application_image_) return;  // not set yet: the look shown before the start stays
    if (*application_image_) {
      show_icon_override(data_home_, identifier_, **application_image_);
    } else {
      clear_icon_override(data_home_, identifier_);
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
  fs::path data_home_;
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

std::unique_ptr<IconOverrideTile> icon_override_tile(fs::path data_home, std::string identifier,
                                                     bool application_running) {
  return std::make_unique<OverrideTile>(std::move(data_home), std::move(identifier), application_running);
}

}  // namespace glintmere::platform
