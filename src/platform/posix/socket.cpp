/*
 * POSIX side of the socket layer: each function wraps one system call on the descriptor held in a
 * SocketHandle and reports failure as false, kInvalidSocket or -1, leaving errno for the
 * lastSocketError family to read. recv, send and connect are retried when a signal interrupts
 * them, and an interrupted poll is reported as a timeout. ioResult turns a failed recv or send
 * into kWouldBlock or -1.
 */
#include "platform/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace platform {

namespace {

// The handle carries the descriptor number itself, so casting it back gives the int the system
// calls expect.
int fd(SocketHandle socket) { return static_cast<int>(socket); }

// Zeroing first clears the padding field of sockaddr_in; only the port is converted here (8080
// becomes network order by htons), because the address already arrives in network order.
sockaddr_in ipv4Address(std::uint32_t addressNetworkOrder, std::uint16_t port) {
  sockaddr_in address;
  std::memset(&address, 0, sizeof(address));
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = addressNetworkOrder;
  return address;
}

// Any reported event, including a hangup or error, counts as ready. An EINTR gives 0, as a timeout
// does, so callers simply wait again.
int waitFor(SocketHandle socket, short events, int timeoutMs) {
  pollfd entry;
  entry.fd = fd(socket);
  entry.events = events;
  entry.revents = 0;
  int result = ::poll(&entry, 1, timeoutMs);
  if (result < 0) return errno == EINTR ? 0 : -1;
  return result > 0 ? 1 : 0;
}

// On failure errno still belongs to recv or send, so EAGAIN or EWOULDBLOCK yields kWouldBlock (-2)
// and anything else -1, with errno kept for lastSocketError.
long ioResult(ssize_t result) {
  if (result >= 0) return static_cast<long>(result);
  return lastErrorWasWouldBlock() ? kWouldBlock : -1;
}

}  // namespace

int networkStartup() { return 0; }
void networkCleanup() {}

SocketHandle tcpSocket() {
  int result = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  return result < 0 ? kInvalidSocket : static_cast<SocketHandle>(result);
}

bool parseIPv4(const std::string& text, std::uint32_t& address) {
  in_addr parsed;
  // inet_pton returns 1 on success, 0 for text that is not a literal and -1 for a bad family; both
  // failures are rejected, and `address` is left untouched.
  if (::inet_pton(AF_INET, text.c_str(), &parsed) < 1) return false;
  address = parsed.s_addr;
  return true;
}

bool setListeningAddressOptions(SocketHandle socket) {
  int on = 1;
  return ::setsockopt(fd(socket), SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) == 0;
}

bool setNonBlocking(SocketHandle socket) {
  int flags = ::fcntl(fd(socket), F_GETFL, 0);
  return flags >= 0 && ::fcntl(fd(socket), F_SETFL, flags | O_NONBLOCK) == 0;
}

bool bindIPv4(SocketHandle socket, std::uint32_t addressNetworkOrder, std::uint16_t port) {
  sockaddr_in address = ipv4Address(addressNetworkOrder, port);
  return ::bind(fd(socket), reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
}

bool listenOn(SocketHandle socket, int backlog) { return ::listen(fd(socket), backlog) == 0; }

SocketHandle acceptClient(SocketHandle listening, std::uint32_t& peerAddress) {
  sockaddr_in peer;
  std::memset(&peer, 0, sizeof(peer));
  socklen_t length = sizeof(peer);
  int result = ::accept(fd(listening), reinterpret_cast<sockaddr*>(&peer), &length);
  peerAddress = peer.sin_addr.s_addr;
  return result < 0 ? kInvalidSocket : static_cast<SocketHandle>(result);
}

bool connectIPv4(SocketHandle socket, std::uint32_t addressNetworkOrder, std::uint16_t port) {
  sockaddr_in address = ipv4Address(addressNetworkOrder, port);
  int result;
  do {
    result = ::connect(fd(socket), reinterpret_cast<sockaddr*>(&address), sizeof(address));
  } while (result < 0 && errno == EINTR);
  return result == 0;
}

int localPort(SocketHandle socket) {
  sockaddr_in address;
  socklen_t length = sizeof(address);
  if (::getsockname(fd(socket), reinterpret_cast<sockaddr*>(&address), &length) != 0) return -1;
  // ntohs gives the port in host order, so after binding port 0 this reports the port the system
  // picked.
  return ntohs(address.sin_port);
}

void shutdownSend(SocketHandle socket) { ::shutdown(fd(socket), SHUT_WR); }
void shutdownBoth(SocketHandle socket) { ::shutdown(fd(socket), SHUT_RDWR); }
void closeSocketHandle(SocketHandle socket) { ::close(fd(socket)); }

int waitReadable(SocketHandle socket, int timeoutMs) { return waitFor(socket, POLLIN, timeoutMs); }
int waitWritable(SocketHandle socket, int timeoutMs) { return waitFor(socket, POLLOUT, timeoutMs); }

int waitAnyReadable(const SocketHandle* sockets, bool* ready, std::size_t count, int timeoutMs) {
  std::vector<pollfd> entries(count);
  // One pollfd per socket in the same order, so entries[i] answers for sockets[i].
  for (std::size_t i = 0; i < count; ++i) entries[i] = pollfd{fd(sockets[i]), POLLIN, 0};
  int result = ::poll(entries.data(), static_cast<nfds_t>(count), timeoutMs);
  // On error or EINTR, `ready` is left as the caller passed it.
  if (result < 0) return errno == EINTR ? 0 : -1;
  for (std::size_t i = 0; i < count; ++i) ready[i] = entries[i].revents != 0;
  return result;
}

long receiveSome(SocketHandle socket, void* buffer, std::size_t length) {
  ssize_t result;
  do {
    result = ::recv(fd(socket), buffer, length, 0);
  } while (result < 0 && errno == EINTR);
  return ioResult(result);
}

long sendSome(SocketHandle socket, const void* buffer, std::size_t length) {
  ssize_t result;
  do {
    // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE instead of raising SIGPIPE.
    result = ::send(fd(socket), buffer, length, MSG_NOSIGNAL);
  } while (result < 0 && errno == EINTR);
  return ioResult(result);
}

int lastSocketError() { return errno; }

// Reads errno directly, so it must be called before anything else can overwrite errno.
bool lastErrorWasWouldBlock() { return errno == EAGAIN || errno == EWOULDBLOCK; }

bool lastErrorWasResourceShortage() {
  return errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM;
}

std::string lastSocketErrorText() { return std::strerror(errno); }

}  // namespace platform
