// TCP/IPv4 sockets: the calls the socket layer, the server and the test
// clients need, with one handle type and one error convention on every
// system. Each function is a plain translation of the system call it names.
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

// For a listening socket: a restarted server may bind at once while old
// connections linger (SO_REUSEADDR on POSIX), and no other process may bind
// the same address while we hold it (SO_EXCLUSIVEADDRUSE on Windows, whose
// SO_REUSEADDR would let one take the port over).
bool setListeningAddressOptions(SocketHandle socket);
// Makes recv, send and accept return kWouldBlock instead of waiting.
bool setNonBlocking(SocketHandle socket);
bool bindIPv4(SocketHandle socket, std::uint32_t addressNetworkOrder, std::uint16_t port);
bool listenOn(SocketHandle socket, int backlog);
// kInvalidSocket on failure; lastErrorWasWouldBlock() tells a listening
// socket in non-blocking mode that had nothing pending. `peerAddress` gets
// the client's IPv4 address in network byte order.
SocketHandle acceptClient(SocketHandle listening, std::uint32_t& peerAddress);
// Blocking connect, for clients (tests).
bool connectIPv4(SocketHandle socket, std::uint32_t addressNetworkOrder, std::uint16_t port);
// The local port the socket is bound to, or -1.
int localPort(SocketHandle socket);

// Stops further sends (a FIN follows the queued data); a thread waiting to
// send on the socket then fails at once.
void shutdownSend(SocketHandle socket);
// Stops further sends and receives; wakes a thread blocked on the socket.
void shutdownBoth(SocketHandle socket);
void closeSocketHandle(SocketHandle socket);

// Waits up to `timeoutMs` for the socket to become readable (or writable).
// A closed or failed connection counts as ready. 1 ready, 0 timed out,
// -1 error.
int waitReadable(SocketHandle socket, int timeoutMs);
int waitWritable(SocketHandle socket, int timeoutMs);
// Waits up to `timeoutMs` until at least one of `count` sockets is readable
// (one wait for many connections, for load clients); `ready[i]` tells which.
// The number ready, 0 timed out, -1 error.
int waitAnyReadable(const SocketHandle* sockets, bool* ready, std::size_t count, int timeoutMs);

// Result of receiveSome/sendSome on a non-blocking socket that would wait.
constexpr long kWouldBlock = -2;

// One recv/send call. Returns the count, 0 when the peer closed (recv),
// kWouldBlock, or -1 on error. send never raises SIGPIPE.
long receiveSome(SocketHandle socket, void* buffer, std::size_t length);
long sendSome(SocketHandle socket, const void* buffer, std::size_t length);

// The last socket error code of this thread (WSAGetLastError / errno), and
// the system's text for the last failure (FormatMessage / strerror).
int lastSocketError();
bool lastErrorWasWouldBlock();
// The last failure was for lack of descriptors or buffers (EMFILE, ENFILE,
// ENOBUFS, ENOMEM / WSAEMFILE, WSAENOBUFS): retrying at once cannot help.
bool lastErrorWasResourceShortage();
std::string lastSocketErrorText();

}  // namespace platform
