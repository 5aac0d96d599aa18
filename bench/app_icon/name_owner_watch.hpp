#pragma once
// The session bus connection both exit watchers start from: the changes of one name's owner.
#include <systemd/sd-bus.h>

#include <cstdio>
#include <cstring>
#include <string>

// Opens the session bus and asks it for NameOwnerChanged of `name`, handed to `callback` with `data`.
// The match is in place when this returns. None when the bus cannot be reached or refuses the match;
// the reason goes to standard error after `tool`.
inline sd_bus* watch_name_owner(const char* tool, const char* name, sd_bus_message_handler_t callback, void* data) {
  sd_bus* bus = nullptr;
  if (const int opened = sd_bus_open_user(&bus); opened < 0) {
    std::fprintf(stderr, "%s: %s\n", tool, std::strerror(-opened));
    return nullptr;
  }
  const std::string rule = std::string("type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
                                       "interface='org.freedesktop.DBus',member='NameOwnerChanged',arg0='") +
                           name + "'";
  // Synchronous: the rule is in place when this returns.
  if (const int added = sd_bus_add_match(bus, nullptr, rule.c_str(), callback, data); added < 0) {
    std::fprintf(stderr, "%s: %s\n", tool, std::strerror(-added));
    sd_bus_unref(bus);
    return nullptr;
  }
  return bus;
}
