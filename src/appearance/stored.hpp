#pragma once
// The look in force for this run, shared by the commands that change it and everyone who reads it.
#include <mutex>

#include "shell/app.hpp"
#include "src/appearance/appearance.hpp"

namespace glintmere {

// Registered once, by load_appearance. Every record in it has passed sanitize_appearance. Readers
// copy under the lock and let go at once; set_app_icon and set_window_transparency hold it from
// reading the old record through the file write until the new one is in. No other lock is taken
// while it is held.
struct Stored {
  explicit Stored(Appearance record) : record(std::move(record)) {}
  std::mutex appearance_lock;  // "appearance lock"
  Appearance record;
};

// The registered Stored; when start-up has not registered it yet, it is loaded from the file now
// (as load_appearance does at start-up), so a command never meets a run without one.
Stored& stored_appearance(const shell::AppHandle& app);

// A copy of the record, taken under the lock.
Appearance copy_stored(const shell::AppHandle& app);

}  // namespace glintmere
