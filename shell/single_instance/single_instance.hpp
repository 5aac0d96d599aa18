#pragma once
// The single-instance guard: the first launch of the program serves later launches, which hand it
// their arguments and working folder and then end.
//
// Who is first is decided by an flock() on "<runtime>/glintmere/<id>.lock", never by whether the
// socket file exists, so a crashed run's leftovers never block a start. Later launches connect to
// "<runtime>/glintmere/<id>.sock" (a pathname Unix socket in a 0700 folder) and send one message
// (shell/single_instance/launch_message.hpp); only connections from our own uid are served.
#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "shell/single_instance/second_launch.hpp"

namespace glintmere::shell {

struct InstanceGuardOptions {
  std::string application_id;            // "com.glintmere.desktop": letters, digits, '.', '-', '_'
  std::filesystem::path runtime_folder;  // empty: $XDG_RUNTIME_DIR, else /tmp/glintmere-runtime-<uid>
  std::vector<std::string> arguments;    // the whole argument list, program path first
  std::string working_folder;
  // How long a later launch keeps trying while the first instance holds the lock but is not yet
  // listening (both started at once) or is quitting.
  std::chrono::milliseconds connect_timeout{3000};
  // How long a later launch waits for the first instance to take its message.
  std::chrono::milliseconds reply_timeout{5000};
  // How long the first instance gives one connection to deliver its message.
  std::chrono::milliseconds peer_timeout{2000};
};

namespace single_instance {
struct PrimaryState;
}

// We are the first instance: we hold the lock and a listening socket. Later launches queue in the
// socket's backlog until start() or serve() begins serving them, so call one of those soon.
// Every method may be called from any thread.
class PrimaryInstance {
 public:
  explicit PrimaryInstance(std::unique_ptr<single_instance::PrimaryState> state);
  PrimaryInstance(PrimaryInstance&& other) noexcept;
  PrimaryInstance& operator=(PrimaryInstance&& other) noexcept;
  ~PrimaryInstance();  // stop()

  // Serves later launches on a thread of its own: each accepted launch is passed to `executor` as a
  // job that calls `on_second_launch`. At most one of start() and serve(), once.
  std::expected<void, std::string> start(SecondLaunchHandler on_second_launch, LaunchExecutor executor);

  // The same on the calling thread; returns once stop() is called from another thread.
  std::expected<void, std::string> serve(SecondLaunchHandler on_second_launch, LaunchExecutor executor);

  // Ends serving, closes the socket, removes the socket file, releases the lock and joins the
  // listener thread. Idempotent. Called from a job that the executor ran on the listener thread
  // itself, it only asks the listener to end; the rest then happens in a later stop() or destructor.
  void stop();

  const std::filesystem::path& socket_path() const;
  const std::filesystem::path& lock_path() const;

 private:
  std::unique_ptr<single_instance::PrimaryState> state_;
};

// Another instance runs and has acknowledged our arguments and working folder; exit with status 0.
struct SecondaryInstance {};

using InstanceRole = std::variant<PrimaryInstance, SecondaryInstance>;

// Call early, before any window exists. Blocks for at most about connect_timeout + reply_timeout.
// An error text when the folders cannot be trusted, the lock or socket cannot be set up, or the
// running instance does not take the launch.
std::expected<InstanceRole, std::string> acquire_single_instance(const InstanceGuardOptions& options);

}  // namespace glintmere::shell
