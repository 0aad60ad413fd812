// The HTTP upgrade that turns an accepted connection into a WebSocket
// connection (RFC 6455 section 4), and the ids given to new clients.
#pragma once

#include <atomic>
#include <string>

#include "net/socket_layer.h"

// The request may grow past this many bytes only in the receive that brings
// its blank line.
constexpr std::size_t kMaxHandshakeRequest = 8192;

// Reads the request up to its blank line, answers 101 with the accept value
// and gives the connection its id. False (after one ERROR line) when the
// peer closes, the request is too long, the key header is missing, the
// answer cannot be sent, or `running` falls meanwhile.
bool performHandshake(SocketHandle socket, const std::atomic<bool>& running, std::string& clientId);

// The value of "Sec-WebSocket-Key: " (exact case, one space), cut at the
// first character outside the Base64 alphabet; false when absent.
bool findWebSocketKey(const std::string& request, std::string& key);
std::string computeAcceptKey(const std::string& key);
std::string buildHandshakeResponse(const std::string& acceptKey);

// "client_" + milliseconds since 1970 + "_" + a number in [1000, 9999].
std::string generateClientId();
