#pragma once
// Pathname Unix stream sockets: the first instance's listener and a second launch's connection.
// Every descriptor is non-blocking and close-on-exec.
#include <expected>
#include <filesystem>
#include <string>

#include "shell/single_instance/unique_fd.hpp"

namespace glintmere::shell::single_instance {

// Refuses a path too long for sockaddr_un (unix(7): 108 bytes with the final NUL).
std::expected<void, std::string> check_socket_path(const std::filesystem::path& path);

// Removes whatever socket file an earlier run left (only the lock holder calls this, so the file
// cannot belong to a live first instance), then binds and listens.
std::expected<UniqueFd, std::string> listen_at(const std::filesystem::path& path);

// Connects without waiting. On failure gives the errno: ENOENT and ECONNREFUSED mean nobody listens
// (yet), EAGAIN that the listener's queue is full, EINTR that a signal came first.
std::expected<UniqueFd, int> connect_to(const std::filesystem::path& path);

}  // namespace glintmere::shell::single_instance
