#pragma once
// The application's theme: the one the program chose, or while it chose none, the system's appearance
// as the desktop's settings portal reports it. GTK shows it through its preference for the theme's
// dark variant, which every window and dialog follows and which WebKit passes on to the pages as
// their preferred colour scheme.
#include <memory>
#include <mutex>
#include <optional>

#include "shell/window.hpp"

namespace glintmere::shell::gtk {

class AppTheme : public std::enable_shared_from_this<AppTheme> {
 public:
  // Starts learning the system's appearance without waiting for it: a thread of its own asks the
  // settings portal ("org.freedesktop.appearance" "color-scheme") once and subscribes to its changes,
  // which then arrive on the main loop. Until an answer arrives, and when none comes, the system is
  // light. Call once, after GTK has started.
  void watch_system();

  // Main thread: the program's choice; none follows the system again.
  void choose(std::optional<Theme> theme);

  // Any thread: the theme shown now.
  Theme current() const;

  // Any thread: what the system's appearance is now (none: the system did not say). GTK is told on the
  // main thread.
  void system_changed(std::optional<bool> dark);

 private:
  void apply();  // main thread

  mutable std::mutex mutex_;  // "theme lock": guards the two fields below only
  std::optional<Theme> chosen_;
  bool system_dark_ = false;
};

}  // namespace glintmere::shell::gtk
