#include "shell/single_instance/unix_socket.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "shell/single_instance/errno_text.hpp"

namespace glintmere::shell::single_instance {
namespace {

// The path's length has been checked against sun_path by the caller.
sockaddr_un address_of(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.native().size());
  return address;
}

}  // namespace

std::expected<void, std::string> check_socket_path(const std::filesystem::path& path) {
  constexpr std::size_t kLimit = sizeof(sockaddr_un{}.sun_path) - 1;
  if (path.native().size() > kLimit) {
    return std::unexpected("the socket path " + path.string() + " is longer than the " +
                           std::to_string(kLimit) + " bytes a Unix socket allows");
  }
  return {};
}

std::expected<UniqueFd, std::string> listen_at(const std::filesystem::path& path) {
  if (auto checked = check_socket_path(path); !checked) return std::unexpected(checked.error());
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    return std::unexpected("cannot remove the old socket " + path.string() + ": " + errno_text(errno));
  }
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return std::unexpected("cannot create a socket: " + errno_text(errno));
  sockaddr_un address = address_of(path);
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return std::unexpected("cannot bind the socket " + path.string() + ": " + errno_text(errno));
  }
  if (::listen(fd.get(), SOMAXCONN) != 0) {
    int error = errno;
    ::unlink(path.c_str());
    return std::unexpected("cannot listen on the socket " + path.string() + ": " + errno_text(error));
  }
  return fd;
}

std::expected<UniqueFd, int> connect_to(const std::filesystem::path& path) {
  if (!check_socket_path(path)) return std::unexpected(ENAMETOOLONG);
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return std::unexpected(errno);
  sockaddr_un address = address_of(path);
  // A non-blocking connect on a Unix stream socket completes or fails at once (EAGAIN when the
  // queue is full), so there is never a connection in progress to wait for.
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return std::unexpected(errno);
  }
  return fd;
}

}  // namespace glintmere::shell::single_instance
