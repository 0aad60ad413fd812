// The WebSocket server: a listening socket and its accept thread, one
// detached thread per client running the handshake and the frame loop, the
// table of connected clients, and the limits of ServerOptions.
#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>

#include "log/line_pace.h"
#include "log/log_budget.h"
#include "net/frame.h"
#include "net/handshake.h"
#include "net/memory_budget.h"
#include "net/server_options.h"
#include "net/socket_layer.h"
#include "sync/mutex.h"

class MessageAssembly;

// One connected client. Shared between the table, the client's own thread
// and any thread sending to it, so a sender never needs the table's lock
// while it writes.
class ClientSession {
 public:
  ClientSession(SocketHandle socket, std::string clientId);

  ClientSession(const ClientSession&) = delete;
  ClientSession& operator=(const ClientSession&) = delete;

  const std::string& clientId() const { return clientId_; }
  SocketHandle socket() const { return socket_; }

  // Writes one whole frame; frames from different threads never interleave.
  // False when the connection failed, the socket is already closed, or
  // `running` fell or `deadline` passed while the peer was not draining.
  bool sendFrame(const Bytes& frame, const std::atomic<bool>& running, Deadline deadline)
      EXCLUDES(sendMutex_, lifeMutex_);

  // Ends further sends: a thread waiting to send to a peer that stopped
  // reading fails at once instead of holding the send lock.
  void shutdownSend();
  // Closes the socket once no send is in progress.
  void closeSocket() EXCLUDES(sendMutex_, lifeMutex_);
  // Ends the connection from another thread: the client's own thread, in a
  // send or a read, fails at once and runs its ending steps.
  void evict() EXCLUDES(lifeMutex_);
  bool evicted() const { return evicted_; }

  // Bytes the client holds now in unsent replies and unfinished frames and
  // messages (MemoryHold keeps it).
  std::atomic<std::size_t> heldBytes{0};

  // Queues a message for the client's own thread to send (see
  // WebSocketServer::postToClient). False when kMaxPosted are waiting: the
  // client has not been reading for a while.
  bool post(std::string message) EXCLUDES(outboxMutex_);
  // Everything queued so far, oldest first; the queue is left empty.
  std::deque<std::string> takePosted() EXCLUDES(outboxMutex_);

  // True while the record is in the table; guarded by the server's
  // clientsMutex_.
  bool connected = true;

 private:
  static constexpr std::size_t kMaxPosted = 256;

  const SocketHandle socket_;
  const std::string clientId_;
  // sendMutex_ serialises whole frames on the socket; closing takes it too,
  // so no send can reach a closed (and possibly reused) socket handle.
  Mutex sendMutex_;
  // lifeMutex_ guards socketOpen_ alone, so evict() never waits for a send.
  Mutex lifeMutex_;
  bool socketOpen_ GUARDED_BY(lifeMutex_) = true;
  std::atomic<bool> evicted_{false};
  // outboxMutex_ guards outbox_ only; never held during a send.
  Mutex outboxMutex_;
  std::deque<std::string> outbox_ GUARDED_BY(outboxMutex_);
};

class WebSocketServer {
 public:
  // Returns the reply, sent back on the connection the message came from:
  // every message gets exactly one.
  using MessageHandler =
      std::function<std::string(const std::string& clientId, const std::string& message)>;
  // Told of each connect and disconnect; on connect, returns the first
  // message the new client is sent (empty: none).
  using ConnectionHandler =
      std::function<std::string(const std::string& clientId, bool connected)>;

  WebSocketServer(const std::string& host, std::int32_t port, ServerOptions options = {});
  ~WebSocketServer();

  WebSocketServer(const WebSocketServer&) = delete;
  WebSocketServer& operator=(const WebSocketServer&) = delete;

  // Install both before start(); they run on the client's thread, outside
  // any lock of the server.
  void setMessageHandler(MessageHandler handler);
  void setConnectionHandler(ConnectionHandler handler);
  // The JSON body of the answer to a plain "GET /"; runs on a client thread.
  void setStatusReport(StatusReport report);

  // Creates, binds and listens, then starts the accept thread. False, with
  // the reason in the log, when the server cannot listen: a start is only
  // reported once clients can connect.
  bool start() EXCLUDES(lifecycleMutex_);
  // Stops accepting, then waits until every client thread has run its ending
  // steps (within about 100 ms, unless a handler is busy). Called from a
  // client thread (a handler), it does not wait for that thread.
  void stop() EXCLUDES(lifecycleMutex_, threadsMutex_);
  bool isRunning() const { return running_; }

  // The port actually listened on (useful with port 0), 0 while not
  // listening. The gateway itself always uses its configured port.
  int boundPort() const { return boundPort_; }

  // Sends to a client found by id. Replies to requests do not come this
  // way: they go back on the connection that asked.
  bool sendToClient(const std::string& clientId, const std::string& message)
      EXCLUDES(clientsMutex_);
  // Queues a message for a client without waiting: the client's own thread
  // sends it after the reply it may be sending, within one wait step
  // (100 ms). A client that stops reading holds up only its own messages.
  // False when the client is not connected or its queue is full.
  bool postToClient(const std::string& clientId, const std::string& message)
      EXCLUDES(clientsMutex_);

 private:
  enum class FrameOutcome { kContinue, kEnd, kEndAfterCloseSent };
  // A connection still in its handshake; `go` falls when the server stops
  // or when newer handshakes push it out.
  struct PendingHandshake {
    std::atomic<bool> go{true};
    std::uint32_t peerAddress = 0;
  };

  SocketHandle openListeningSocket();
  void serverLoop(SocketHandle listening);
  void admitClient(SocketHandle clientSocket, std::uint32_t peerAddress);
  // Registers a new handshake; when more than half the places are in their
  // handshake, the oldest is ended, so connections that never finish one
  // (renewed every deadline) can hold at most half of them.
  std::shared_ptr<PendingHandshake> startHandshake(std::uint32_t peerAddress)
      EXCLUDES(threadsMutex_);
  void handshakeEnded(const PendingHandshake& pending) EXCLUDES(threadsMutex_);
  void handleClient(SocketHandle clientSocket, PeerAddress peer,
                    std::shared_ptr<PendingHandshake> pending);
  HandshakeOutcome shakeHands(InboundStream& stream, const PeerAddress& peer,
                              PendingHandshake& pending);
  // The share of max_connections that handshakes, and by default one
  // holder, may take.
  int halfThePlaces() const;
  // The places one holder may have, and taking and giving one back.
  int placesPerHolder() const;
  bool claimPlace(const std::string& holder) EXCLUDES(threadsMutex_);
  void releasePlace(const std::string& holder) EXCLUDES(threadsMutex_);
  std::shared_ptr<ClientSession> enterTable(SocketHandle clientSocket,
                                            const std::string& clientId);
  // Returns true when the server sent a close frame (the ending then lets
  // the peer read it before the socket closes).
  bool runFrameLoop(ClientSession& session, InboundStream& stream);
  // Sends what was posted to the session; false when a send failed.
  bool sendPosted(ClientSession& session);
  FrameOutcome handleFrame(ClientSession& session, const WebSocketFrame& frame,
                           MessageAssembly& assembly);
  // Sends `text` as one text frame on that session, with the log lines of a
  // send. A peer that does not take it within the frame deadline fails it.
  bool deliver(ClientSession& session, const std::string& text);
  // Sends a control frame under the same deadline.
  bool sendControl(ClientSession& session, std::uint8_t opcode, const std::string& payload);
  Deadline sendDeadline() const;
  // Closes with 1009; true when the close frame went out.
  bool refuseTooBig(ClientSession& session, const char* what);
  bool sendClose(ClientSession& session, const std::string& payload);
  void endClient(const std::shared_ptr<ClientSession>& session, bool closeFrameSent);
  void removeClient(ClientSession& session) EXCLUDES(clientsMutex_);
  // Takes `bytes` into `hold` for the session; past the memory ceiling, ends
  // the connections that hold more than the session would, largest first.
  // False, with the WARNING said, when the session itself holds the most:
  // it is the one to end.
  bool takeMemory(ClientSession& session, MemoryHold& hold, std::size_t bytes)
      EXCLUDES(clientsMutex_);
  // Closes with 1013 (try again later) when takeMemory found no room for
  // what the client sent; true when the close frame went out.
  bool refuseNoRoom(ClientSession& session);
  void clientThreadFinished() EXCLUDES(threadsMutex_);
  void waitForClientThreads() EXCLUDES(threadsMutex_);

  const std::string host_;
  const std::int32_t port_;
  const ServerOptions options_;
  std::atomic<bool> running_{false};
  std::atomic<int> boundPort_{0};

  // lifecycleMutex_ guards serverThread_ (start and stop may come from
  // different threads).
  Mutex lifecycleMutex_;
  std::thread serverThread_ GUARDED_BY(lifecycleMutex_);

  // clientsMutex_ guards clients_ and each record's `connected` flag only:
  // it is held to find, add or remove a session, never during a send, a
  // handler call or a log line.
  Mutex clientsMutex_;
  std::unordered_map<std::string, std::shared_ptr<ClientSession>> clients_
      GUARDED_BY(clientsMutex_);

  // threadsMutex_ guards liveClientThreads_, the connections open now
  // (handshakes included), the handshakes under way (oldest first) and the
  // places each holder has; threadsDone_ is signalled when a client thread
  // has finished its last step.
  Mutex threadsMutex_;
  CondVar threadsDone_{threadsMutex_};
  int liveClientThreads_ GUARDED_BY(threadsMutex_) = 0;
  std::deque<std::shared_ptr<PendingHandshake>> handshakes_ GUARDED_BY(threadsMutex_);
  std::unordered_map<std::string, int> placesHeld_ GUARDED_BY(threadsMutex_);

  // What the clients' lines may cost the log, and the bytes they may keep
  // waiting; both thread-safe.
  LogBudget logBudget_;
  MemoryBudget memory_;
  // The accept thread's refusals, at most one line a second each.
  LinePace busyLines_{std::chrono::seconds(1)};
  LinePace droppedHandshakeLines_{std::chrono::seconds(1)};

  // Set before start() and only read afterwards.
  MessageHandler messageHandler_;
  ConnectionHandler connectionHandler_;
  StatusReport statusReport_;
};
