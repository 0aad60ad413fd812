// The floor: a raw TCP server on 127.0.0.1 that returns every byte it gets,
// one thread per connection like the gateway, with no WebSocket work at all.
#pragma once

#include <atomic>
#include <thread>
#include <vector>

#include "platform/socket.h"

class EchoFloor {
 public:
  ~EchoFloor() { stop(); }
  // Listens on a free port; 0 when it could not.
  int start();
  void stop();

 private:
  void acceptLoop();
  void echo(platform::SocketHandle socket);

  std::atomic<bool> running_{false};
  platform::SocketHandle listening_ = platform::kInvalidSocket;
  std::thread acceptThread_;
  std::vector<std::thread> connections_;  // touched by the accept thread only until stop()
};
