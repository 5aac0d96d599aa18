#include "shell/gtk/exit_signals.hpp"

#include <glib-unix.h>

#include <csignal>

namespace glintmere::shell::gtk {

void ExitSignals::start(Engine& engine) {
  constexpr std::array<int, 3> kSignals = {SIGTERM, SIGINT, SIGHUP};
  for (std::size_t i = 0; i < kSignals.size(); ++i) {
    if (sources_[i] != 0) continue;
    // Delivered through the main loop, so the handler runs as ordinary main-thread code rather than in
    // signal context. Every further signal is a further request (a second Ctrl+C ends a held quit).
    sources_[i] = g_unix_signal_add(
        kSignals[i],
        [](gpointer data) -> gboolean {
          static_cast<Engine*>(data)->request_exit(std::nullopt);
          return G_SOURCE_CONTINUE;
        },
        &engine);
  }
}

void ExitSignals::stop() {
  for (guint& source : sources_) {
    if (source != 0) g_source_remove(source);
    source = 0;
  }
}

}  // namespace glintmere::shell::gtk
