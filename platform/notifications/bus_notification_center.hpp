#pragma once
// The notification centre over org.freedesktop.Notifications (the desktop's notification server),
// on one long-lived bus connection, with a thread of its own that runs every bus callback, every
// completion and the delegate's methods.
//
// What the notification protocol lacks, the centre adds: it keeps each notification's request
// (and so its user info) under the id the server gave it, until the server reports it closed, so a
// click that comes after everything else about the notification is gone still finds it; ids are kept
// per server (the unique bus name that answered Notify), and an action signal counts only when it
// comes from that same name. A server without the "sound" capability cannot play a sound file, so
// the centre plays it itself. Titles and bodies are shown as they were written: a NUL does not cut
// them (notification_text.hpp), and a server that reads bodies as markup gets them escaped. What a
// server can do is asked once per server, when its first notification goes out.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/notifications/notification_center.hpp"

namespace glintmere::platform {

struct BusCenterSettings {
  // Where the bus is; empty for the session bus (the shared connection that also owns the program's
  // bus name).
  std::string bus_address;
  std::string app_name;       // Notify's app_name
  std::string app_icon;       // Notify's app_icon: a file:// URI or an icon-theme name; may be empty
  std::string desktop_entry;  // the "desktop-entry" hint: the desktop file's name without ".desktop"
  // Where a content's sound file is looked for.
  std::filesystem::path resources;
  // Plays a sound file that the server cannot play; none: such sounds are not played.
  std::function<void(const std::filesystem::path& file)> play_sound;
};

class BusNotificationCenter final : public NotificationCenter {
 public:
  explicit BusNotificationCenter(BusCenterSettings settings);
  // Ends the centre's thread. Completions still outstanding are dropped uncalled.
  ~BusNotificationCenter() override;
  BusNotificationCenter(const BusNotificationCenter&) = delete;
  BusNotificationCenter& operator=(const BusNotificationCenter&) = delete;

  void set_delegate(std::weak_ptr<NotificationDelegate> delegate) override;
  void set_frontmost_probe(std::function<bool()> probe) override;
  void get_categories(CategoriesCompletion completion) override;
  void set_categories(std::vector<NotificationCategory> categories) override;
  void request_authorization(unsigned options, AuthorizationCompletion completion) override;
  void add(NotificationRequest request, AddCompletion completion) override;

  // A notification with a title and a body alone: no actions, no sound, nothing kept for a click.
  void show_plain(std::string title, std::string body, AddCompletion completion = {});

  // How many notifications the centre keeps for clicks right now (for tests and benchmarks).
  // Waits for the centre's thread.
  std::size_t kept_count();

  // The most notifications kept at once: beyond it the oldest is forgotten, as if closed, so a server
  // that never reports its notifications closed does not make the program grow without end.
  static constexpr std::size_t kMaxKept = 1024;

 private:
  struct Inner;
  std::unique_ptr<Inner> inner_;
};

}  // namespace glintmere::platform
