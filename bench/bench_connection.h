// One WebSocket client connection for the load client: connect, upgrade,
// send masked text frames, and cut whole messages out of what arrives.
// Blocking sockets: the load loop receives only once a wait said readable.
#pragma once

#include <string>

#include "platform/socket.h"

class BenchConnection {
 public:
  BenchConnection() = default;
  ~BenchConnection() { close(); }
  BenchConnection(const BenchConnection&) = delete;
  BenchConnection& operator=(const BenchConnection&) = delete;

  enum class Opening {
    kWelcome,  // upgrade, then wait for the server's first message
    kRawTcp,   // no upgrade: the echo floor returns our frames as they are
  };
  // Connects to 127.0.0.1:port. False with a reason on failure.
  bool open(int port, Opening opening, std::string& error);
  void close();

  bool sendText(const std::string& text);
  // One receive of what the socket holds; false when it closed or failed.
  bool receive();
  // The next whole text message received so far; false when none is whole.
  // Pings and other control frames are skipped; a close frame ends it.
  bool nextMessage(std::string& payload);
  // Waits up to `timeoutMs` for the next whole message.
  bool awaitMessage(std::string& payload, int timeoutMs);

  platform::SocketHandle socket() const { return socket_; }
  bool closed() const { return closed_; }

 private:
  bool upgrade(std::string& error);

  platform::SocketHandle socket_ = platform::kInvalidSocket;
  std::string inbound_;
  std::size_t consumed_ = 0;  // bytes of inbound_ already cut into messages
  bool closed_ = false;
};

// A TCP port free on 127.0.0.1 when asked; 0 when none could be had.
int freeLoopbackPort();
