#include "platform/log.hpp"

#include <syslog.h>

#include <mutex>
#include <set>
#include <string>

namespace glintmere::platform {
namespace {

std::mutex& log_lock() {
  static std::mutex lock;
  return lock;
}

LogSink& current_sink() {
  static LogSink sink;
  return sink;
}

int priority_of(LogLevel level) {
  switch (level) {
    case LogLevel::Debug: return LOG_DEBUG;
    case LogLevel::Info: return LOG_INFO;
    case LogLevel::Default: return LOG_NOTICE;
    case LogLevel::Error: return LOG_ERR;
    case LogLevel::Fault: return LOG_CRIT;
  }
  return LOG_NOTICE;
}

// Called with the lock held. openlog keeps the identity's pointer, so every identity used stays
// alive in a set for the life of the process; the log is reopened only when the subsystem changes.
void write_to_syslog(const LogHandle& log, LogLevel level, std::string_view message) {
  static std::set<std::string, std::less<>> identities;
  static const std::string* open_identity = nullptr;
  if (open_identity == nullptr || *open_identity != log.subsystem) {
    open_identity = &*identities.insert(log.subsystem).first;
    openlog(open_identity->c_str(), LOG_PID, LOG_USER);
  }
  // syslog cuts a message at a NUL; the length is given so that the text needs no terminator.
  syslog(priority_of(level), "%s: %.*s", log.category.c_str(), static_cast<int>(message.size()), message.data());
}

}  // namespace

LogHandle log_create(std::string_view subsystem, std::string_view category) {
  return LogHandle{std::string(subsystem), std::string(category)};
}

void log_write(const LogHandle& log, LogLevel level, std::string_view message) {
  std::lock_guard lock(log_lock());
  if (const LogSink& sink = current_sink()) {
    sink(LogRecord{log.subsystem, log.category, level, message});
    return;
  }
  write_to_syslog(log, level, message);
}

void set_log_sink(LogSink sink) {
  std::lock_guard lock(log_lock());
  current_sink() = std::move(sink);
}

}  // namespace glintmere::platform
