#pragma once
// SIGTERM, SIGINT and SIGHUP as exit requests: a log-out, a `kill` or Ctrl+C in a terminal asks the
// program to end the same way its quit item does, so the page gets its chance to finish.
#include <glib.h>

#include <array>

#include "shell/gtk/engine.hpp"

namespace glintmere::shell::gtk {

class ExitSignals {
 public:
  void start(Engine& engine);
  void stop();
  ~ExitSignals() { stop(); }

 private:
  std::array<guint, 3> sources_{};
};

}  // namespace glintmere::shell::gtk
