/*
 * Wraps the platform socket calls the server needs. Each failure becomes a line on standard error
 * with the system's error text, and the call returns a plain bool or handle. lastErrorText is read
 * right after the failing call, so the text belongs to that call. The IPv4 helpers read an address
 * kept in network byte order.
 */
#include "net/socket_layer.h"

#include <cstring>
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
  if (!platform::setListeningAddressOptions(socket)) {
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

SocketHandle acceptConnection(SocketHandle listening, std::uint32_t& peerAddress) {
  return platform::acceptClient(listening, peerAddress);
}

void closeSocket(SocketHandle socket) {
  if (socket != kInvalidSocket) platform::closeSocketHandle(socket);
}

std::string lastErrorText() { return platform::lastSocketErrorText(); }

namespace {
// The four bytes of an address in network byte order, first octet first.
void octets(std::uint32_t address, unsigned char (&out)[4]) {
  std::memcpy(out, &address, 4);
}
}  // namespace

std::string ipv4Text(std::uint32_t addressNetworkOrder) {
  unsigned char b[4];
  octets(addressNetworkOrder, b);
  return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." +
         std::to_string(b[3]);
}

bool isLoopbackIPv4(std::uint32_t addressNetworkOrder) {
  unsigned char b[4];
  octets(addressNetworkOrder, b);
  return b[0] == 127;
}
