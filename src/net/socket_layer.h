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
// IPv4 literal: names are not resolved) and `port`, with address reuse.
bool bindSocket(SocketHandle socket, const std::string& host, std::int32_t port);
bool listenSocket(SocketHandle socket, int backlog);
// kInvalidSocket on failure. A non-blocking listening socket with nothing
// pending returns kInvalidSocket without a message.
SocketHandle acceptConnection(SocketHandle listening);
void closeSocket(SocketHandle socket);
// Text of this thread's last socket failure; call it right after the failure.
std::string lastErrorText();
