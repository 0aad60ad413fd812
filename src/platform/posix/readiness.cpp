// systemd's notification protocol written out rather than linked from
// libsystemd: one datagram to one socket, so the gateway keeps depending on
// the C library alone and the same binary runs with or without systemd.
#include "platform/readiness.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {

namespace {

// The address of $NOTIFY_SOCKET: a path, or an abstract name written with a
// leading '@'. False when the variable is missing or cannot be an address.
bool notifyAddress(sockaddr_un& address, socklen_t& length) {
  const char* name = std::getenv("NOTIFY_SOCKET");
  if (name == nullptr) return false;
  std::size_t size = std::strlen(name);
  if (size < 2 || size >= sizeof(address.sun_path) || (name[0] != '/' && name[0] != '@')) {
    return false;
  }
  std::memset(&address, 0, sizeof(address));
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, name, size);
  if (name[0] == '@') address.sun_path[0] = '\0';
  // An abstract name is exactly its bytes; a path may carry its terminator.
  length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + size);
  return true;
}

bool notify(const std::string& state) {
  sockaddr_un address;
  socklen_t length = 0;
  if (!notifyAddress(address, length)) return false;
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ssize_t sent = sendto(fd, state.data(), state.size(), MSG_NOSIGNAL,
                        reinterpret_cast<const sockaddr*>(&address), length);
  close(fd);
  return sent == static_cast<ssize_t>(state.size());
}

}  // namespace

bool notifyServiceReady() { return notify("READY=1"); }

bool notifyServiceStopping() { return notify("STOPPING=1"); }

}  // namespace platform
