#include "net/socket_layer.h"

#include <iostream>

namespace {

void report(const std::string& message) { std::cerr << message << std::endl; }

}  // namespace

bool initializeNetwork() {
  int code = platform::networkStartup();
  if (code != 0) {
    report("WSAStartup failed: " + std::to_string(code));
    return false;
  }
  return true;
}

SocketHandle createSocket() {
  SocketHandle socket = platform::tcpSocket();
  if (socket == kInvalidSocket) report("Failed to create socket: " + lastErrorText());
  return socket;
}

bool bindSocket(SocketHandle socket, const std::string& host, std::int32_t port) {
  std::uint32_t address = 0;  // INADDR_ANY
  if (!host.empty() && host != "0.0.0.0" && !platform::parseIPv4(host, address)) {
    report("Invalid host address: " + host);
    return false;
  }
  if (!platform::setReuseAddress(socket)) {
    report("Failed to set socket options: " + lastErrorText());
    return false;
  }
  if (!platform::bindIPv4(socket, address, static_cast<std::uint16_t>(port))) {
    report("Failed to bind socket: " + lastErrorText());
    return false;
  }
  return true;
}

bool listenSocket(SocketHandle socket, int backlog) {
  if (!platform::listenOn(socket, backlog)) {
    report("Failed to listen on socket: " + lastErrorText());
    return false;
  }
  return true;
}

SocketHandle acceptConnection(SocketHandle listening) {
  SocketHandle client = platform::acceptClient(listening);
  if (client == kInvalidSocket && !platform::lastErrorWasWouldBlock()) {
    report("Failed to accept connection: " + lastErrorText());
  }
  return client;
}

void closeSocket(SocketHandle socket) {
  if (socket != kInvalidSocket) platform::closeSocketHandle(socket);
}

std::string lastErrorText() { return platform::lastSocketErrorText(); }
