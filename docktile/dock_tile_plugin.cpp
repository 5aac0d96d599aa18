#include "docktile/dock_tile_plugin.hpp"

#include <cerrno>
#include <cstring>
#include <string_view>
#include <system_error>

#include "docktile/chosen_look.hpp"
#include "platform/bundle.hpp"
#include "shell/files/read_file.hpp"

namespace glintmere::docktile {
namespace {

// The settings file is a few short keys; a larger one is unreadable, as a missing one is.
constexpr std::uint64_t kMaxAppearanceFileBytes = 64 * 1024;

namespace fs = std::filesystem;

// What the log prints for an absent argument.
constexpr std::string_view kNullText = "(null)";

std::string or_null(const std::optional<std::string>& text) { return text ? *text : std::string(kNullText); }
std::string or_null(const std::optional<fs::path>& path) { return path ? path->string() : std::string(kNullText); }

void log_line(const std::string& message) { platform::log_write(Log(), platform::LogLevel::Default, message); }

// The error text of a failed read, as the system describes it.
std::string read_error_text(int error, const fs::path& path) {
  if (error == ENOENT)
    return "The file \u201c" + path.filename().string() + "\u201d couldn\u2019t be opened because there is no such file.";
  return "The file \u201c" + path.filename().string() + "\u201d couldn\u2019t be opened: " + std::strerror(error);
}

}  // namespace

const platform::LogHandle& Log() {
  static const platform::LogHandle log = platform::log_create("com.glintmere.desktop.docktile", "plugin");
  return log;
}

GlintmereDockTilePlugIn::GlintmereDockTilePlugIn(platform::DockHost& host, PlugInPlaces places)
    : host_(host), plugin_bundle_(std::move(places.plugin_bundle)) {
  // The application bundle holding the plug-in: X.app/Contents/PlugIns/Y.docktileplugin.
  const fs::path app_bundle = plugin_bundle_.parent_path().parent_path().parent_path();
  const platform::Bundle bundle = platform::load_bundle(app_bundle);
  if (bundle.identifier && !bundle.identifier->empty()) app_identifier_ = bundle.identifier;
  if (app_identifier_ && places.home) {
    appearance_file_ = *places.home / "Library/Application Support" / *app_identifier_ / "appearance.json";
    notification_name_ = *app_identifier_ + ".appearance-changed";
    launch_icon_file_ = appearance_file_->parent_path() / "launch-icon";
  }
  log_line("loaded in " + places.process_name + " for " + or_null(app_identifier_) + ", reading " +
           or_null(appearance_file_) + " (home " + or_null(places.home_variable) + ")");
}

GlintmereDockTilePlugIn::~GlintmereDockTilePlugIn() {
  if (tile_ != nullptr) host_.remove_observer(this);
}

void GlintmereDockTilePlugIn::set_dock_tile(platform::DockTile* tile) {
  if (tile == nullptr && tile_ != nullptr) host_.remove_observer(this);
  tile_ = tile;
  if (tile_ == nullptr) return;
  if (notification_name_)
    host_.add_distributed_observer(this, *notification_name_,
                                   [this](const platform::Notification& n) { appearance_changed(n); });
  if (app_identifier_) {
    host_.add_workspace_observer(this, platform::kWorkspaceDidLaunchApplication,
                                 [this](const platform::Notification& n) { app_launched(n); });
    host_.add_workspace_observer(this, platform::kWorkspaceDidTerminateApplication,
                                 [this](const platform::Notification& n) { app_terminated(n); });
  }
  refresh();
}

void GlintmereDockTilePlugIn::appearance_changed(const platform::Notification&) { refresh(); }

void GlintmereDockTilePlugIn::app_launched(const platform::Notification& notification) {
  if (note_is_about_our_app(notification)) refresh();
}

// The application that is ending can still be listed as running at this moment.
void GlintmereDockTilePlugIn::app_terminated(const platform::Notification& notification) {
  if (note_is_about_our_app(notification)) refresh_assuming_running(false);
}

bool GlintmereDockTilePlugIn::note_is_about_our_app(const platform::Notification& notification) const {
  return notification.application && app_identifier_ &&
         notification.application->bundle_identifier == *app_identifier_;
}

void GlintmereDockTilePlugIn::refresh() { refresh_assuming_running(app_is_running()); }

bool GlintmereDockTilePlugIn::app_is_running() const {
  if (!app_identifier_) return false;
  for (const platform::RunningApplication& app : host_.running_applications(*app_identifier_))
    if (!app.terminated) return true;
  return false;
}

void GlintmereDockTilePlugIn::refresh_assuming_running(bool running) {
  if (tile_ == nullptr) return;
  std::string label = "its own icon";
  if (running) {
    tile_->set_content_view(std::nullopt);
  } else {
    std::optional<std::string> name = chosen_icon();
    std::error_code ignored;
    if (!name && launch_icon_file_ && fs::exists(*launch_icon_file_, ignored))
      name = std::string(kIcons[0]) + "-" + std::string(kStyles[0]);
    if (!name) {
      tile_->set_content_view(std::nullopt);
    } else {
      label = *name;
      const fs::path resource = plugin_bundle_ / "Contents" / "Resources" / (*name + ".png");
      std::optional<platform::ImageView> view;
      if (fs::is_regular_file(resource, ignored)) {
        if (auto image = platform::extension::image_with_contents_of_file(resource)) {
          const platform::TileSize size = tile_->size();
          view = platform::ImageView{0, 0, size.width, size.height, std::move(*image),
                                     platform::kImageScaleProportionallyUpOrDown, platform::kImageFrameNone};
        }
      }
      tile_->set_content_view(std::move(view));
    }
  }
  tile_->display();
  log_line("tile set to " + label + " (app " + (running ? "running" : "closed") + ")");
}

std::optional<std::string> GlintmereDockTilePlugIn::chosen_icon() const {
  std::optional<std::string> text;
  if (!appearance_file_) {
    log_line("appearance.json not read: no path");
  } else if (auto bytes = files::read_regular_file(*appearance_file_, kMaxAppearanceFileBytes); !bytes) {
    log_line("appearance.json not read: " + read_error_text(bytes.error(), *appearance_file_));
  } else {
    text.emplace(bytes->begin(), bytes->end());
  }
  return chosen_look(text ? std::optional<std::string_view>(*text) : std::nullopt);
}

}  // namespace glintmere::docktile
