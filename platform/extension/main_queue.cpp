#include "platform/extension/main_queue.hpp"

#include <glib.h>

#include <memory>
#include <utility>

namespace glintmere::platform::extension {

void dispatch_main(std::function<void()> work) {
  auto* held = new std::function<void()>(std::move(work));
  GSource* source = g_idle_source_new();
  // Default priority, as completions of the system's own work arrive, ahead of redraws.
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      held, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  g_source_attach(source, nullptr);
  g_source_unref(source);
}

}  // namespace glintmere::platform::extension
