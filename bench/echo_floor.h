// The floor: a raw TCP server on 127.0.0.1 that returns every byte it gets,
// with no WebSocket work at all. With a thread per connection, as the
// gateway has, it is the floor of the gateway's model; with one thread
// answering every ready connection in turn, as the Node server does, it
// shows what that model would give on the same machine.
#pragma once

#include <atomic>
#include <thread>
#include <vector>

#include "platform/socket.h"

class EchoFloor {
 public:
  enum class Threads { kPerConnection, kOne };
  explicit EchoFloor(Threads threads) : threads_(threads) {}
  ~EchoFloor() { stop(); }
  // Listens on a free port; 0 when it could not.
  int start();
  void stop();

 private:
  void acceptLoop();
  void echo(platform::SocketHandle socket);
  void serveAllFromOneThread();

  const Threads threads_;
  std::atomic<bool> running_{false};
  platform::SocketHandle listening_ = platform::kInvalidSocket;
  std::thread acceptThread_;
  std::vector<std::thread> connections_;  // touched by the accept thread only until stop()
};
