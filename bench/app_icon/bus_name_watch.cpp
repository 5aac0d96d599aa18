// bus_name_watch <bus name>: prints "ready" once it listens on the session bus, then for every change
// of the name's owner the wall-clock time at which the bus told it, in milliseconds since the epoch:
// "appeared <ms>" or "vanished <ms>", until its standard input closes. The moment a program's name
// leaves the bus is its exit as the session sees it: the dock host learns of it by the same signal.
// It never sleeps: it reads its bus socket in a loop, so that the time is when the message arrives,
// not when an idle process gets round to it (which, here, can be later than the dock host's whole
// work), and a late clock never counts in the host's favour.
#include <poll.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>

#include "name_owner_watch.hpp"

namespace {

double now_ms() {
  timeval now{};
  gettimeofday(&now, nullptr);
  return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_usec) / 1000.0;
}

int on_owner_changed(sd_bus_message* message, void*, sd_bus_error*) {
  const double at = now_ms();
  const char* name = nullptr;
  const char* old_owner = nullptr;
  const char* new_owner = nullptr;
  if (sd_bus_message_read(message, "sss", &name, &old_owner, &new_owner) < 0) return 0;
  if (old_owner[0] == '\0' && new_owner[0] != '\0') std::printf("appeared %.3f\n", at);
  if (old_owner[0] != '\0' && new_owner[0] == '\0') std::printf("vanished %.3f\n", at);
  std::fflush(stdout);
  return 0;
}

bool input_closed() {
  pollfd input{0, POLLIN, 0};
  if (poll(&input, 1, 0) <= 0) return false;
  char buffer[256];
  return read(0, buffer, sizeof buffer) <= 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bus_name_watch <bus name>\n");
    return 2;
  }
  sd_bus* bus = watch_name_owner("bus_name_watch", argv[1], on_owner_changed, nullptr);
  if (bus == nullptr) return 1;
  std::printf("ready\n");
  std::fflush(stdout);
  for (unsigned spins = 0;; ++spins) {
    const int processed = sd_bus_process(bus, nullptr);
    if (processed < 0) break;
    if (processed == 0 && spins % 4096 == 0 && input_closed()) break;
  }
  sd_bus_flush_close_unref(bus);
  return 0;
}
