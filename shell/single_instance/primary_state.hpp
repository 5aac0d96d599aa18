#pragma once
// What the first instance owns while it runs; shared by acquire_single_instance and PrimaryInstance.
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "shell/single_instance/unique_fd.hpp"

namespace glintmere::shell::single_instance {

struct PrimaryState {
  UniqueFd lock;       // held flock on lock_path
  UniqueFd listener;   // bound to socket_path
  UniqueFd wake_read;  // self-pipe that ends serving
  UniqueFd wake_write;
  std::filesystem::path socket_path;
  std::filesystem::path lock_path;
  std::chrono::milliseconds peer_timeout{2000};

  std::mutex mutex;  // guards everything below
  std::condition_variable serve_ended;
  bool started = false;  // start() or serve() has been called
  bool serving = false;  // serve() is running on a caller's thread
  bool stopped = false;
  std::thread::id listener_thread;
  std::thread thread;  // start()'s thread
};

}  // namespace glintmere::shell::single_instance
