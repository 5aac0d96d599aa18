#include "shell/gtk/main_queue.hpp"

#include <glib.h>

namespace glintmere::shell::gtk {

void queue_on_main(std::function<void()> fn) {
  auto* closure = new std::function<void()>(std::move(fn));
  // Default priority, not idle priority: posted work must not wait behind redraws and layout, and
  // g_idle_add_full is the one adding function documented safe from any thread.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      closure, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace glintmere::shell::gtk
