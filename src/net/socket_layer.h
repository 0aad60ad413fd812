// The server's socket calls: each reports its own failure on standard error
// (the logger may not exist yet when the network starts) and returns a plain
// result.
#pragma once

#include <cstdint>
#include <string>

#include "platform/socket.h"

using SocketHandle = platform::SocketHandle;
constexpr SocketHandle kInvalidSocket = platform::kInvalidSocket;

// Starts the system's network stack; safe to call more than once.
bool initializeNetwork();
SocketHandle createSocket();
// Binds to `host` ("" or "0.0.0.0" for every interface, otherwise a dotted
// IPv4 literal: names are not resolved) and `port`; no other process can
// bind the same address while we hold it.
bool bindSocket(SocketHandle socket, const std::string& host, std::int32_t port);
bool listenSocket(SocketHandle socket, int backlog);
// kInvalidSocket on failure, with no message: the server decides how often
// a failure is worth a line. `peerAddress` gets the client's IPv4 address.
SocketHandle acceptConnection(SocketHandle listening, std::uint32_t& peerAddress);
void closeSocket(SocketHandle socket);
// Text of this thread's last socket failure; call it right after the failure.
std::string lastErrorText();

// "a.b.c.d" for an IPv4 address in network byte order.
std::string ipv4Text(std::uint32_t addressNetworkOrder);
// 127.0.0.0/8.
bool isLoopbackIPv4(std::uint32_t addressNetworkOrder);
