#pragma once
// The program on the session bus: it owns its well-known name while it runs and answers the desktop's
// `org.freedesktop.Application` calls (activate, open URLs, the quit action) as run events.
#include <gio/gio.h>

#include <string>

#include "shell/gtk/engine.hpp"

namespace glintmere::shell::gtk {

class AppBus {
 public:
  // Starts owning `name` (e.g. "com.glintmere.desktop") and exports the interface at the object path made
  // from it ("/com/glintmere/desktop"). Without a session bus, or with the name taken, one line goes to
  // standard error and the program carries on.
  void start(Engine& engine, const std::string& name);
  // Gives the name and the object up. Safe when never started.
  void stop();
  ~AppBus() { stop(); }

 private:
  static void on_bus_acquired(GDBusConnection* connection, const gchar* name, gpointer data);
  static void on_name_lost(GDBusConnection* connection, const gchar* name, gpointer data);

  Engine* engine_ = nullptr;
  std::string path_;
  guint owner_id_ = 0;
  guint registration_id_ = 0;
  GDBusConnection* connection_ = nullptr;  // held while the object is registered
};

}  // namespace glintmere::shell::gtk
