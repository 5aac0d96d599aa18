#include "shell/gtk/app_theme.hpp"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <string_view>
#include <system_error>
#include <thread>

#include "shell/app.hpp"
#include "shell/gtk/main_queue.hpp"

namespace glintmere::shell::gtk {
namespace {

constexpr char kPortal[] = "org.freedesktop.portal.Desktop";
constexpr char kPortalPath[] = "/org/freedesktop/portal/desktop";
constexpr char kSettings[] = "org.freedesktop.portal.Settings";
constexpr char kAppearance[] = "org.freedesktop.appearance";
constexpr char kColorScheme[] = "color-scheme";
// A portal that has to be started first may take a while; the thread that waits blocks no one.
constexpr int kPortalTimeoutMs = 10000;

// color-scheme: 1 prefers dark, 2 prefers light, 0 (or anything newer) states no preference. The
// value may come wrapped in variants more than once (the older Read method wraps it twice).
std::optional<bool> prefers_dark(GVariant* value) {
  GVariant* inner = g_variant_ref(value);
  while (inner && g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT)) {
    GVariant* next = g_variant_get_variant(inner);
    g_variant_unref(inner);
    inner = next;
  }
  std::optional<bool> dark;
  if (inner && g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32)) dark = g_variant_get_uint32(inner) == 1;
  if (inner) g_variant_unref(inner);
  return dark;
}

using WeakTheme = std::weak_ptr<AppTheme>;

void on_setting_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                        gpointer data) {
  const gchar* space = nullptr;
  const gchar* key = nullptr;
  GVariant* value = nullptr;
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
  g_variant_get(parameters, "(&s&sv)", &space, &key, &value);
  if (std::string_view(space) == kAppearance && std::string_view(key) == kColorScheme) {
    // Subscribed from a thread without a main context of its own: this runs on the main loop.
    if (auto theme = static_cast<WeakTheme*>(data)->lock()) theme->system_changed(prefers_dark(value));
  }
  g_variant_unref(value);
}

void ask_portal(WeakTheme weak) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    g_clear_error(&error);
    return;
  }
  // The subscription keeps its reference to the bus for the program's life, as the program keeps the
  // bus. Subscribed before the question, so no change between the two is missed.
  g_dbus_connection_signal_subscribe(
      bus, kPortal, kSettings, "SettingChanged", kPortalPath, kAppearance, G_DBUS_SIGNAL_FLAGS_NONE, on_setting_changed,
      new WeakTheme(weak), [](gpointer data) { delete static_cast<WeakTheme*>(data); });
  GVariant* reply = g_dbus_connection_call_sync(bus, kPortal, kPortalPath, kSettings, "Read",
                                                g_variant_new("(ss)", kAppearance, kColorScheme), G_VARIANT_TYPE("(v)"),
                                                G_DBUS_CALL_FLAGS_NONE, kPortalTimeoutMs, nullptr, &error);
  std::optional<bool> dark;
  if (reply) {
    GVariant* value = g_variant_get_child_value(reply, 0);
    dark = prefers_dark(value);
    g_variant_unref(value);
    g_variant_unref(reply);
  }
  g_clear_error(&error);
  if (!dark) return;
  // Recorded at once, so a question asked on the main thread before the loop comes round (the set-up
  // hook's) already gets the answer; GTK itself is told on the main thread.
  if (auto theme = weak.lock()) theme->system_changed(dark);
}

}  // namespace

void AppTheme::watch_system() {
  try {
    std::thread(ask_portal, weak_from_this()).detach();
  } catch (const std::system_error&) {
    // No thread: the system stays light, as when no portal answers.
  }
}

void AppTheme::choose(std::optional<Theme> theme) {
  {
    std::lock_guard lock(mutex_);
    chosen_ = theme;
  }
  apply();
}

Theme AppTheme::current() const {
  std::lock_guard lock(mutex_);
  if (chosen_) return *chosen_;
  return system_dark_ ? Theme::Dark : Theme::Light;
}

void AppTheme::system_changed(std::optional<bool> dark) {
  {
    std::lock_guard lock(mutex_);
    system_dark_ = dark.value_or(false);
  }
  if (on_process_main_thread()) {
    apply();
  } else {
    queue_on_main([weak = weak_from_this()] {
      if (auto theme = weak.lock()) theme->apply();
    });
  }
}

void AppTheme::apply() {
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return;
  const gboolean dark = current() == Theme::Dark;
  gboolean now = FALSE;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &now, nullptr);
  // Setting it restyles every window; left alone when nothing changes (the usual start-up).
  if (now != dark) g_object_set(settings, "gtk-application-prefer-dark-theme", dark, nullptr);
}

}  // namespace glintmere::shell::gtk
