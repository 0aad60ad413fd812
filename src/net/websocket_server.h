// The WebSocket server: an accept thread, one detached thread per client
// running the handshake and the frame loop, the table of connected clients,
// and sendToClient as the one way to send a client a message.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

#include "net/frame.h"
#include "net/socket_layer.h"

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
  // `running` fell while the peer was not draining.
  bool sendFrame(const Bytes& frame, const std::atomic<bool>& running);

  // Ends further sends: a thread waiting to send to a peer that stopped
  // reading fails at once instead of holding the send lock.
  void shutdownSend();
  // Closes the socket once no send is in progress.
  void closeSocket();

  // True while the record is in the table; guarded by the server's
  // clientsMutex_.
  bool connected = true;

 private:
  const SocketHandle socket_;
  const std::string clientId_;
  // sendMutex_ serialises whole frames on the socket and guards socketOpen_,
  // so no send can reach a closed (and possibly reused) socket handle.
  std::mutex sendMutex_;
  bool socketOpen_ = true;
};

class WebSocketServer {
 public:
  using MessageHandler =
      std::function<void(const std::string& clientId, const std::string& message)>;
  using ConnectionHandler = std::function<void(const std::string& clientId, bool connected)>;

  // `maxFrameSize` bounds both one incoming frame's payload and a whole
  // reassembled message; beyond it the client is closed with status 1009.
  WebSocketServer(const std::string& host, std::int32_t port, std::size_t maxFrameSize = 65536);
  ~WebSocketServer();

  WebSocketServer(const WebSocketServer&) = delete;
  WebSocketServer& operator=(const WebSocketServer&) = delete;

  // Install both before start(); they run on the client's thread, outside
  // any lock of the server, and may call sendToClient.
  void setMessageHandler(MessageHandler handler);
  void setConnectionHandler(ConnectionHandler handler);

  // Starts the accept thread, which then creates, binds and listens: a
  // failure there is only logged and clears isRunning().
  bool start();
  // Stops accepting, then waits until every client thread has run its ending
  // steps (within about 100 ms, unless a handler is busy). Called from a
  // client thread (a handler), it does not wait for that thread.
  void stop();
  bool isRunning() const { return running_; }

  // The port actually listened on (useful with port 0), 0 while not
  // listening. The gateway itself always uses its configured port.
  int boundPort() const { return boundPort_; }

  bool sendToClient(const std::string& clientId, const std::string& message);

 private:
  void serverLoop();
  SocketHandle openListeningSocket();
  void startClientThread(SocketHandle clientSocket);
  void handleClient(SocketHandle clientSocket);
  enum class FrameOutcome { kContinue, kEnd, kEndAfterCloseSent };

  // Returns true when the server sent a close frame (the ending then lets
  // the peer read it before the socket closes).
  bool runFrameLoop(const std::shared_ptr<ClientSession>& session);
  FrameOutcome handleFrame(ClientSession& session, const WebSocketFrame& frame,
                           MessageAssembly& assembly);
  // Closes with 1009; true when the close frame went out.
  bool refuseTooBig(ClientSession& session, const char* what);
  bool sendClose(ClientSession& session, const std::string& payload);
  void endClient(const std::shared_ptr<ClientSession>& session, bool closeFrameSent);
  void removeClient(ClientSession& session);
  void clientThreadFinished();
  void waitForClientThreads();

  const std::string host_;
  const std::int32_t port_;
  const std::size_t maxFrameSize_;
  std::atomic<bool> running_{false};
  std::atomic<int> boundPort_{0};

  // lifecycleMutex_ guards serverThread_ (start and stop may come from
  // different threads).
  std::mutex lifecycleMutex_;
  std::thread serverThread_;

  // clientsMutex_ guards clients_ and each record's `connected` flag only:
  // it is held to find, add or remove a session, never during a send, a
  // handler call or a log line.
  std::mutex clientsMutex_;
  std::unordered_map<std::string, std::shared_ptr<ClientSession>> clients_;

  // threadsMutex_ guards liveClientThreads_; threadsDone_ is signalled when
  // a client thread has finished its last step.
  std::mutex threadsMutex_;
  std::condition_variable threadsDone_;
  int liveClientThreads_ = 0;

  // Set before start() and only read afterwards.
  MessageHandler messageHandler_;
  ConnectionHandler connectionHandler_;
};
