#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

#include "shell/single_instance/errno_text.hpp"
#include "shell/single_instance/handover_client.hpp"
#include "shell/single_instance/instance_lock.hpp"
#include "shell/single_instance/launch_message.hpp"
#include "shell/single_instance/primary_state.hpp"
#include "shell/single_instance/private_folder.hpp"
#include "shell/single_instance/single_instance.hpp"
#include "shell/single_instance/unix_socket.hpp"

namespace glintmere::shell {
namespace {

using namespace single_instance;
using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kRetryPause{10};

// The id names two files, so it must not be able to step out of the folder or hide as a dot file.
std::expected<void, std::string> check_application_id(const std::string& id) {
  if (id.empty() || id.size() > 200)
    return std::unexpected("the application id must have 1 to 200 characters");
  if (id.front() == '.') return std::unexpected("the application id must not start with '.'");
  for (char c : id) {
    bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                   c == '-' || c == '_';
    if (!allowed)
      return std::unexpected("the application id may hold only letters, digits, '.', '-' and '_'");
  }
  return {};
}

struct GuardPaths {
  std::filesystem::path lock;
  std::filesystem::path socket;
};

std::expected<GuardPaths, std::string> prepare_paths(const InstanceGuardOptions& options) {
  if (auto valid = check_application_id(options.application_id); !valid)
    return std::unexpected(valid.error());
  RuntimeFolderChoice runtime =
      choose_runtime_folder(options.runtime_folder, std::getenv("XDG_RUNTIME_DIR"), ::getuid());
  if (auto ready = prepare_runtime_folder(runtime); !ready) return std::unexpected(ready.error());
  std::filesystem::path folder = runtime.path / "glintmere";
  if (auto ready = make_private_folder(folder); !ready) return std::unexpected(ready.error());
  GuardPaths paths{folder / (options.application_id + ".lock"), folder / (options.application_id + ".sock")};
  if (auto fits = check_socket_path(paths.socket); !fits) return std::unexpected(fits.error());
  return paths;
}

std::expected<InstanceRole, std::string> become_primary(UniqueFd lock, const GuardPaths& paths,
                                                        const InstanceGuardOptions& options) {
  auto listener = listen_at(paths.socket);
  if (!listener) return std::unexpected(listener.error());
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    int error = errno;
    ::unlink(paths.socket.c_str());
    return std::unexpected("cannot create the listener's wake-up pipe: " + errno_text(error));
  }
  auto state = std::make_unique<PrimaryState>();
  state->lock = std::move(lock);
  state->listener = std::move(*listener);
  state->wake_read.reset(wake[0]);
  state->wake_write.reset(wake[1]);
  state->socket_path = paths.socket;
  state->lock_path = paths.lock;
  state->peer_timeout = options.peer_timeout;
  return InstanceRole(std::in_place_type<PrimaryInstance>, std::move(state));
}

bool nobody_listens_yet(int error) {
  return error == ENOENT || error == ECONNREFUSED || error == EAGAIN || error == EINTR;
}

std::expected<InstanceRole, std::string> acquire(const InstanceGuardOptions& options) {
  auto paths = prepare_paths(options);
  if (!paths) return std::unexpected(paths.error());

  std::string frame;  // encoded only once we know another instance runs
  const Clock::time_point give_up = Clock::now() + options.connect_timeout;
  for (;;) {
    // The lock is tried again on every round: the instance holding it may quit while we wait.
    auto lock = try_lock_instance(paths->lock);
    if (!lock) return std::unexpected(lock.error());
    if (*lock) return become_primary(std::move(**lock), *paths, options);

    auto connection = connect_to(paths->socket);
    if (connection) {
      if (frame.empty()) {
        auto encoded = encode_launch_message(LaunchMessage{options.arguments, options.working_folder});
        if (!encoded)
          return std::unexpected("cannot hand this launch to the running instance: " + encoded.error());
        frame = std::move(*encoded);
      }
      HandoverResult result =
          hand_over_launch(connection->get(), frame, Clock::now() + options.reply_timeout);
      if (result.status == HandoverStatus::kAcknowledged) return SecondaryInstance{};
      // A connection closed without an answer comes from an instance that is quitting: try again,
      // and take its place once its lock is free.
      if (result.status != HandoverStatus::kClosed) {
        return std::unexpected("another instance runs, but " + result.detail);
      }
    } else if (!nobody_listens_yet(connection.error())) {
      return std::unexpected("cannot connect to the running instance at " + paths->socket.string() + ": " +
                             errno_text(connection.error()));
    }

    Clock::time_point now = Clock::now();
    if (now >= give_up) {
      return std::unexpected("another instance holds " + paths->lock.string() +
                             " but does not take launches at " + paths->socket.string());
    }
    std::this_thread::sleep_for(std::min<Clock::duration>(kRetryPause, give_up - now));
  }
}

}  // namespace

std::expected<InstanceRole, std::string> acquire_single_instance(const InstanceGuardOptions& options) {
  // Only allocation can throw here; the caller gets it as an error text like any other failure.
  try {
    return acquire(options);
  } catch (const std::exception& error) {
    return std::unexpected(std::string("the single-instance guard failed: ") + error.what());
  }
}

}  // namespace glintmere::shell
