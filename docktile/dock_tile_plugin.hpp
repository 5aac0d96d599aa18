#pragma once
// GlintmereDockTilePlugIn: draws the chosen icon look on the program's Dock tile while the program
// is not running, and leaves the tile to the program's own icon while it runs.
#include <filesystem>
#include <optional>
#include <string>

#include "platform/dock_tile.hpp"
#include "platform/log.hpp"

namespace glintmere::docktile {

// The plug-in's log: subsystem "com.glintmere.desktop.docktile", category "plugin".
const platform::LogHandle& Log();

// Where the plug-in finds things; from its own module's place on disk in the product, given
// directly in tests.
struct PlugInPlaces {
  std::filesystem::path plugin_bundle;                // the ".docktileplugin" folder
  std::optional<std::filesystem::path> home;          // the password database's home folder
  std::string process_name;
  std::optional<std::filesystem::path> home_variable;  // what the process's own home says, for the log
};

class GlintmereDockTilePlugIn final : public platform::DockTilePlugIn {
 public:
  GlintmereDockTilePlugIn(platform::DockHost& host, PlugInPlaces places);
  ~GlintmereDockTilePlugIn() override;

  void set_dock_tile(platform::DockTile* tile) override;
  void appearance_changed(const platform::Notification& notification);
  void app_launched(const platform::Notification& notification);
  void app_terminated(const platform::Notification& notification);
  bool note_is_about_our_app(const platform::Notification& notification) const;
  void refresh();
  bool app_is_running() const;
  void refresh_assuming_running(bool running);
  std::optional<std::string> chosen_icon() const;

  const std::optional<std::string>& app_identifier() const { return app_identifier_; }
  const std::optional<std::filesystem::path>& appearance_file() const { return appearance_file_; }
  const std::optional<std::filesystem::path>& launch_icon_file() const { return launch_icon_file_; }
  const std::optional<std::string>& notification_name() const { return notification_name_; }

 private:
  platform::DockHost& host_;
  std::filesystem::path plugin_bundle_;
  platform::DockTile* tile_ = nullptr;
  std::optional<std::string> app_identifier_;
  std::optional<std::string> notification_name_;
  std::optional<std::filesystem::path> appearance_file_;
  std::optional<std::filesystem::path> launch_icon_file_;
};

}  // namespace glintmere::docktile
