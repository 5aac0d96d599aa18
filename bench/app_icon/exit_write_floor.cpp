// exit_write_floor <bus name> <png> <file> <theme folder>: the least any dock host does when a program
// exits. It holds the PNG's bytes in memory, sleeps on the session bus like a host, and when the name
// loses its owner writes the bytes to <file> (temporary file, rename) and touches the theme folder.
// Prints "ready" once it listens; ends when its standard input closes. The time from the exit to
// <file> being there is what the bus's wake-up and the write cost, with no plug-in, no reading of
// appearance.json and no look to find.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "name_owner_watch.hpp"

namespace {

struct Floor {
  std::vector<char> png;
  std::string file;
  std::string theme;
};

int on_owner_changed(sd_bus_message* message, void* data, sd_bus_error*) {
  const char* name = nullptr;
  const char* old_owner = nullptr;
  const char* new_owner = nullptr;
  if (sd_bus_message_read(message, "sss", &name, &old_owner, &new_owner) < 0) return 0;
  if (old_owner[0] == '\0' || new_owner[0] != '\0') return 0;
  const auto* floor = static_cast<const Floor*>(data);
  const std::string temporary = floor->file + ".tmp";
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0 || write(fd, floor->png.data(), floor->png.size()) != static_cast<ssize_t>(floor->png.size())) {
    std::perror("exit_write_floor");
    return 0;
  }
  close(fd);
  rename(temporary.c_str(), floor->file.c_str());
  utimensat(AT_FDCWD, floor->theme.c_str(), nullptr, 0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: exit_write_floor <bus name> <png> <file> <theme folder>\n");
    return 2;
  }
  std::ifstream in(argv[2], std::ios::binary);
  Floor floor{{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}, argv[3], argv[4]};
  sd_bus* bus = watch_name_owner("exit_write_floor", argv[1], on_owner_changed, &floor);
  if (bus == nullptr) return 1;
  std::printf("ready\n");
  std::fflush(stdout);
  for (;;) {
    const int processed = sd_bus_process(bus, nullptr);
    if (processed < 0) break;
    if (processed > 0) continue;
    pollfd fds[2] = {{sd_bus_get_fd(bus), static_cast<short>(sd_bus_get_events(bus)), 0}, {0, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) break;
    if (fds[1].revents != 0) {
      char buffer[256];
      if (read(0, buffer, sizeof buffer) <= 0) break;
    }
  }
  sd_bus_flush_close_unref(bus);
  return 0;
}
