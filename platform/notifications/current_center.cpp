#include "platform/notifications/current_center.hpp"

#include <glib.h>

#include <system_error>

#include "platform/bundle.hpp"
#include "platform/notifications/event_sound.hpp"

namespace glintmere::platform {

BusCenterSettings process_center_settings() {
  BusCenterSettings settings;
  const char* name = g_get_application_name();
  settings.app_name = name != nullptr ? name : "";
  const auto& bundle = main_bundle();
  if (bundle && bundle->identifier) {
    settings.desktop_entry = *bundle->identifier;
  } else if (const char* program = g_get_prgname()) {
    settings.desktop_entry = program;
  }
  if (bundle) settings.resources = bundle->path / "Contents" / "Resources";
  // The bundle's own picture when it has one, so the notification shows it also where the program's
  // desktop entry and icons are not installed; else the icon theme's, by the entry's name.
  std::error_code error;
  const auto picture = settings.resources / "128x128@2x.png";
  if (!settings.resources.empty() && std::filesystem::is_regular_file(picture, error)) {
    if (gchar* uri = g_filename_to_uri(picture.c_str(), nullptr, nullptr)) {
      settings.app_icon = uri;
      g_free(uri);
    }
  } else {
    settings.app_icon = settings.desktop_entry;
  }
  settings.play_sound = play_event_sound;
  return settings;
}

BusNotificationCenter& process_notification_center() {
  // Never destroyed: its thread serves the program until the process ends.
  static BusNotificationCenter* const center = new BusNotificationCenter(process_center_settings());
  return *center;
}

NotificationCenter& current_notification_center() { return process_notification_center(); }

}  // namespace glintmere::platform
