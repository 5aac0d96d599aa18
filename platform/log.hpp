#pragma once
// The system log for the bundle's tools (the Share tool, the Dock-tile plug-in): lines tagged with a
// subsystem (the tool's bundle identifier) and a category. Written to syslog(3): the identity is the
// subsystem and each message starts with its category. Tests put a sink of their own in its place.
#include <functional>
#include <string>
#include <string_view>

namespace glintmere::platform {

enum class LogLevel { Debug, Info, Default, Error, Fault };

// A log handle: where lines go. Cheap to copy.
struct LogHandle {
  std::string subsystem;
  std::string category;
};

struct LogRecord {
  std::string_view subsystem;
  std::string_view category;
  LogLevel level;
  std::string_view message;
};

LogHandle log_create(std::string_view subsystem, std::string_view category);

// Writes one line. Any thread.
void log_write(const LogHandle& log, LogLevel level, std::string_view message);

using LogSink = std::function<void(const LogRecord&)>;

// Sends every later line to `sink` instead of syslog; an empty sink restores syslog. Any thread.
void set_log_sink(LogSink sink);

}  // namespace glintmere::platform
