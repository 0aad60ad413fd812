#include "echo_floor.h"

#include <cstdint>

int EchoFloor::start() {
  std::uint32_t loopback = 0;
  platform::parseIPv4("127.0.0.1", loopback);
  listening_ = platform::tcpSocket();
  if (listening_ == platform::kInvalidSocket || !platform::bindIPv4(listening_, loopback, 0) ||
      !platform::listenOn(listening_, 128) || !platform::setNonBlocking(listening_)) {
    return 0;
  }
  running_ = true;
  acceptThread_ = std::thread(&EchoFloor::acceptLoop, this);
  return platform::localPort(listening_);
}

void EchoFloor::stop() {
  if (!running_.exchange(false)) return;
  acceptThread_.join();
  for (std::thread& connection : connections_) connection.join();
  connections_.clear();
  platform::closeSocketHandle(listening_);
}

void EchoFloor::acceptLoop() {
  while (running_) {
    if (platform::waitReadable(listening_, 100) <= 0) continue;
    std::uint32_t peer = 0;
    platform::SocketHandle client = platform::acceptClient(listening_, peer);
    if (client != platform::kInvalidSocket) connections_.emplace_back(&EchoFloor::echo, this, client);
  }
}

void EchoFloor::echo(platform::SocketHandle socket) {
  char buffer[65536];
  while (running_) {
    if (platform::waitReadable(socket, 100) <= 0) continue;
    long received = platform::receiveSome(socket, buffer, sizeof(buffer));
    if (received <= 0) break;
    long sent = 0;
    while (sent < received) {
      long result = platform::sendSome(socket, buffer + sent, static_cast<std::size_t>(received - sent));
      if (result <= 0) break;
      sent += result;
    }
  }
  platform::closeSocketHandle(socket);
}
