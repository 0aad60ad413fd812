/*
 * Winsock implementation of the portable socket calls. Handles cross the interface as SocketHandle
 * and are cast back to SOCKET. IPv4 addresses stay in network byte order, and results shrink to
 * bools, -1 or kWouldBlock. networkStartup must succeed before any other call, and networkCleanup
 * pairs with it. A single socket waits through select, a set of sockets through WSAPoll.
 */
#include "platform/socket.h"

#include <climits>
#include <cstring>
#include <vector>

#include "platform/win32/windows_headers.h"

namespace platform {

namespace {

SOCKET sock(SocketHandle socket) { return static_cast<SOCKET>(socket); }

// The address arrives already in network order; only the port is converted.
sockaddr_in ipv4Address(std::uint32_t addressNetworkOrder, std::uint16_t port) {
  sockaddr_in address;
  std::memset(&address, 0, sizeof(address));
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = addressNetworkOrder;
  return address;
}

// select rather than WSAPoll: WSAPoll misses failed connects on some
// Windows versions. A failed connection shows in the exception set.
int waitFor(SocketHandle socket, bool forWriting, int timeoutMs) {
  fd_set ready;
  fd_set failed;
  FD_ZERO(&ready);
  FD_ZERO(&failed);
  FD_SET(sock(socket), &ready);
  FD_SET(sock(socket), &failed);
  timeval timeout;
  // Splits the timeout into seconds and microseconds: 2500 ms becomes 2 s and 500000 µs. A
  // negative timeout passes null instead and waits without limit.
  timeout.tv_sec = timeoutMs / 1000;
  timeout.tv_usec = (timeoutMs % 1000) * 1000;
  // The first argument is ignored by Winsock.
  int result = ::select(0, forWriting ? nullptr : &ready, forWriting ? &ready : nullptr, &failed,
                        timeoutMs < 0 ? nullptr : &timeout);
  if (result == SOCKET_ERROR) return -1;
  // A ready socket and a failed one both give 1, a timeout 0 and an error -1, so the caller must
  // check the socket itself to tell ready from failed.
  return result > 0 ? 1 : 0;
}

// Winsock counts in int.
int ioLength(std::size_t length) {
  // Lengths above INT_MAX are clipped, so a larger buffer moves in parts and the caller sees a
  // short count.
  return length > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(length);
}

// Success passes the byte count through, with 0 from recv meaning the peer closed. A failure
// becomes kWouldBlock when it only means no data or room yet, and -1 otherwise.
long ioResult(int result) {
  if (result != SOCKET_ERROR) return result;
  return lastErrorWasWouldBlock() ? kWouldBlock : -1;
}

}  // namespace

int networkStartup() {
  WSADATA data;
  // Asks for Winsock 2.2; returns 0 on success or the WSAStartup error code.
  return WSAStartup(MAKEWORD(2, 2), &data);
}

void networkCleanup() { WSACleanup(); }

SocketHandle tcpSocket() {
  SOCKET result = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  return result == INVALID_SOCKET ? kInvalidSocket : static_cast<SocketHandle>(result);
}

bool parseIPv4(const std::string& text, std::uint32_t& address) {
  in_addr parsed;
  // inet_pton gives 1 only for a valid dotted address and 0 or -1 otherwise; the parsed value
  // stays in network order.
  if (::inet_pton(AF_INET, text.c_str(), &parsed) < 1) return false;
  address = parsed.s_addr;
  return true;
}

bool setListeningAddressOptions(SocketHandle socket) {
  int on = 1;
  // SO_EXCLUSIVEADDRUSE keeps any other socket from binding the same address and port while this
  // one holds them.
  return ::setsockopt(sock(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                      reinterpret_cast<const char*>(&on), sizeof(on)) == 0;
}

bool setNonBlocking(SocketHandle socket) {
  u_long on = 1;
  // After this, receiveSome and sendSome return kWouldBlock instead of waiting.
  return ::ioctlsocket(sock(socket), FIONBIO, &on) == 0;
}

bool bindIPv4(SocketHandle socket, std::uint32_t addressNetworkOrder, std::uint16_t port) {
  sockaddr_in address = ipv4Address(addressNetworkOrder, port);
  return ::bind(sock(socket), reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
}

bool listenOn(SocketHandle socket, int backlog) { return ::listen(sock(socket), backlog) == 0; }

SocketHandle acceptClient(SocketHandle listening, std::uint32_t& peerAddress) {
  sockaddr_in peer;
  std::memset(&peer, 0, sizeof(peer));
  int length = sizeof(peer);
  SOCKET result = ::accept(sock(listening), reinterpret_cast<sockaddr*>(&peer), &length);
  // peerAddress is written even when accept fails, and is then zero because of the memset.
  peerAddress = peer.sin_addr.s_addr;
  return result == INVALID_SOCKET ? kInvalidSocket : static_cast<SocketHandle>(result);
}

bool connectIPv4(SocketHandle socket, std::uint32_t addressNetworkOrder, std::uint16_t port) {
  sockaddr_in address = ipv4Address(addressNetworkOrder, port);
  return ::connect(sock(socket), reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
}

int localPort(SocketHandle socket) {
  sockaddr_in address;
  int length = sizeof(address);
  if (::getsockname(sock(socket), reinterpret_cast<sockaddr*>(&address), &length) != 0) return -1;
  // ntohs turns the port back to host order; after binding to port 0 this reports the port the
  // system chose.
  return ntohs(address.sin_port);
}

// Half-close: the peer sees end of data while this side can still receive.
void shutdownSend(SocketHandle socket) { ::shutdown(sock(socket), SD_SEND); }
void shutdownBoth(SocketHandle socket) { ::shutdown(sock(socket), SD_BOTH); }
void closeSocketHandle(SocketHandle socket) { ::closesocket(sock(socket)); }

int waitReadable(SocketHandle socket, int timeoutMs) { return waitFor(socket, false, timeoutMs); }
int waitWritable(SocketHandle socket, int timeoutMs) { return waitFor(socket, true, timeoutMs); }

int waitAnyReadable(const SocketHandle* sockets, bool* ready, std::size_t count, int timeoutMs) {
  std::vector<WSAPOLLFD> entries(count);
  // revents starts at zero so that only what WSAPoll reports counts.
  for (std::size_t i = 0; i < count; ++i) entries[i] = WSAPOLLFD{sock(sockets[i]), POLLRDNORM, 0};
  int result = ::WSAPoll(entries.data(), static_cast<ULONG>(count), timeoutMs);
  if (result == SOCKET_ERROR) return -1;
  // Any returned event marks the socket, errors and hang-ups included, so a socket marked ready
  // may yield an error instead of data.
  for (std::size_t i = 0; i < count; ++i) ready[i] = entries[i].revents != 0;
  // The result is the number of ready sockets, 0 on timeout or -1 on error; a negative timeoutMs
  // waits without limit.
  return result;
}

long receiveSome(SocketHandle socket, void* buffer, std::size_t length) {
  return ioResult(::recv(sock(socket), static_cast<char*>(buffer), ioLength(length), 0));
}

// Windows has no SIGPIPE: a send on a closed connection just fails.
long sendSome(SocketHandle socket, const void* buffer, std::size_t length) {
  return ioResult(::send(sock(socket), static_cast<const char*>(buffer), ioLength(length), 0));
}

int lastSocketError() { return WSAGetLastError(); }

bool lastErrorWasWouldBlock() { return WSAGetLastError() == WSAEWOULDBLOCK; }

bool lastErrorWasResourceShortage() {
  // Too many sockets, or no buffer space: both point to exhausted resources rather than to a
  // broken connection.
  int code = WSAGetLastError();
  return code == WSAEMFILE || code == WSAENOBUFS;
}

// The socket's code, else the thread's system code (a failure outside
// Winsock); the text exactly as FormatMessageA gives it, line end included,
// and empty when the system has none (Wine has no texts for Winsock codes).
std::string lastSocketErrorText() {
  unsigned long code = static_cast<unsigned long>(WSAGetLastError());
  if (code == 0) code = GetLastError();
  return win32::formatMessage(code);
}

}  // namespace platform
