// TCP/IPv4 sockets: the calls the socket layer and the server need, with one
// handle type and one error convention on every system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

using SocketHandle = std::uintptr_t;
constexpr SocketHandle kInvalidSocket = ~static_cast<SocketHandle>(0);

// WSAStartup(2.2) on Windows, nothing on POSIX. Returns 0 or the error code.
int networkStartup();
void networkCleanup();

SocketHandle tcpSocket();

// Parses a dotted IPv4 literal; false when it is not one. The address is in
// network byte order.
bool parseIPv4(const std::string& text, std::uint32_t& address);

bool setReuseAddress(SocketHandle socket);
bool bindIPv4(SocketHandle socket, std::uint32_t addressNetworkOrder, std::uint16_t port);
bool listenOn(SocketHandle socket, int backlog);
SocketHandle acceptClient(SocketHandle listening);

// Stops further sends and receives; wakes a thread blocked on the socket.
void shutdownBoth(SocketHandle socket);
void closeSocketHandle(SocketHandle socket);

// Waits up to `timeoutMs` for the socket to become readable (or writable).
// 1 ready, 0 timed out, -1 error.
int waitReadable(SocketHandle socket, int timeoutMs);
int waitWritable(SocketHandle socket, int timeoutMs);

// One recv/send call. Returns the count, 0 when the peer closed (recv), or -1
// on error. send never raises SIGPIPE.
long receiveSome(SocketHandle socket, void* buffer, std::size_t length);
long sendSome(SocketHandle socket, const void* buffer, std::size_t length);

// The last socket error code of this thread (WSAGetLastError / errno) and the
// socket layer's error text for the last failure.
int lastSocketError();
std::string lastSocketErrorText();

}  // namespace platform
