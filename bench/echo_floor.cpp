/*
 * A loopback TCP server that sends back whatever it reads, run on a thread started by start. That
 * thread either accepts and gives each client its own thread, or polls the listener and every
 * client from the single thread. Every loop waits at most 100 ms and rechecks running_, so stop()
 * clears the flag, joins the serving thread, then the connection threads, and closes the listener.
 */
#include "echo_floor.h"

#include <cstddef>
#include <cstdint>
#include <memory>

int EchoFloor::start() {
  std::uint32_t loopback = 0;
  platform::parseIPv4("127.0.0.1", loopback);
  listening_ = platform::tcpSocket();
  // Binding port 0 gets a system-chosen port, which start returns.
  if (listening_ == platform::kInvalidSocket || !platform::bindIPv4(listening_, loopback, 0) ||
      !platform::listenOn(listening_, 128) || !platform::setNonBlocking(listening_)) {
    // running_ stays false here, so stop() returns at once.
    return 0;
  }
  running_ = true;
  acceptThread_ = threads_ == Threads::kOne ? std::thread(&EchoFloor::serveAllFromOneThread, this)
                                            : std::thread(&EchoFloor::acceptLoop, this);
  return platform::localPort(listening_);
}

void EchoFloor::stop() {
  // exchange lets only the first call proceed; a later stop or the destructor finds false.
  if (!running_.exchange(false)) return;
  acceptThread_.join();
  // The accept thread is joined first, so connections_ no longer grows while it is being joined.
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

namespace {

// Sends back what one receive takes; false when the peer has gone.
bool echoOnce(platform::SocketHandle socket) {
  char buffer[65536];
  long received = platform::receiveSome(socket, buffer, sizeof(buffer));
  // kWouldBlock means nothing to read despite readiness, and the connection is kept.
  if (received == platform::kWouldBlock) return true;
  if (received <= 0) return false;
  long sent = 0;
  // Every byte of this read goes back before the next read, which keeps the echo in order.
  while (sent < received) {
    long result = platform::sendSome(socket, buffer + sent, static_cast<std::size_t>(received - sent));
    if (result <= 0) return false;
    sent += result;
  }
  return true;
}

}  // namespace

void EchoFloor::echo(platform::SocketHandle socket) {
  while (running_) {
    if (platform::waitReadable(socket, 100) <= 0) continue;
    if (!echoOnce(socket)) break;
  }
  // Each connection thread closes its own socket once stop or the peer ends its loop.
  platform::closeSocketHandle(socket);
}

// The listening socket first, then every connection, in one wait.
void EchoFloor::serveAllFromOneThread() {
  std::vector<platform::SocketHandle> sockets{listening_};
  while (running_) {
    // The trailing () value-initialises the flags to false.
    std::unique_ptr<bool[]> ready(new bool[sockets.size()]());
    if (platform::waitAnyReadable(sockets.data(), ready.get(), sockets.size(), 100) <= 0) continue;
    // Walks down from the end to index 1, so erasing entry i shifts only entries already visited;
    // index 0 is the listener.
    for (std::size_t i = sockets.size(); i-- > 1;) {
      if (ready[i] && !echoOnce(sockets[i])) {
        platform::closeSocketHandle(sockets[i]);
        sockets.erase(sockets.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
    // A client is accepted after the echo pass and gets its flag from the next wait.
    if (ready[0]) {
      std::uint32_t peer = 0;
      platform::SocketHandle client = platform::acceptClient(listening_, peer);
      if (client != platform::kInvalidSocket) sockets.push_back(client);
    }
  }
  // Starts at 1, because stop() closes the listener.
  for (std::size_t i = 1; i < sockets.size(); ++i) platform::closeSocketHandle(sockets[i]);
}
