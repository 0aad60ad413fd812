#include "net/websocket_server.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <system_error>
#include <utility>

#include "log/logger.h"
#include "net/handshake.h"
#include "net/message_assembly.h"

namespace {

constexpr int kListenBacklog = 10;
constexpr auto kAcceptRetryPause = std::chrono::milliseconds(10);
// How long a client that was sent a close frame may take to read it and
// close its end before the socket is closed under it.
constexpr auto kCloseLinger = std::chrono::seconds(2);

// The server whose client thread this is, so stop() called from a handler
// does not wait for its own thread.
thread_local const WebSocketServer* t_clientThreadOf = nullptr;

std::string closePayload(std::uint16_t status) {
  return std::string{static_cast<char>(status >> 8), static_cast<char>(status & 0xFF)};
}

// Reads and drops what the peer still sends until it closes its end, so the
// close frame just sent is not lost to a reset caused by unread data.
void drainUntilPeerCloses(SocketHandle socket, const std::atomic<bool>& running) {
  auto deadline = std::chrono::steady_clock::now() + kCloseLinger;
  char buffer[4096];
  while (running && std::chrono::steady_clock::now() < deadline) {
    long result = platform::receiveSome(socket, buffer, sizeof(buffer));
    if (result == 0 || result == -1) return;
    if (result == platform::kWouldBlock && platform::waitReadable(socket, kIoStepMs) < 0) return;
  }
}

}  // namespace

ClientSession::ClientSession(SocketHandle socket, std::string clientId)
    : socket_(socket), clientId_(std::move(clientId)) {}

bool ClientSession::sendFrame(const Bytes& frame, const std::atomic<bool>& running) {
  std::lock_guard<std::mutex> lock(sendMutex_);
  return socketOpen_ && sendAll(socket_, frame, running);
}

void ClientSession::shutdownSend() { platform::shutdownSend(socket_); }

void ClientSession::closeSocket() {
  std::lock_guard<std::mutex> lock(sendMutex_);
  if (socketOpen_) ::closeSocket(socket_);
  socketOpen_ = false;
}

WebSocketServer::WebSocketServer(const std::string& host, std::int32_t port,
                                 std::size_t maxFrameSize)
    : host_(host), port_(port), maxFrameSize_(maxFrameSize) {
  Logger::instance().info("WebSocket server created for " + host_ + ":" + std::to_string(port_));
}

WebSocketServer::~WebSocketServer() {
  stop();
  Logger::instance().info("WebSocket server destroyed");
}

void WebSocketServer::setMessageHandler(MessageHandler handler) {
  messageHandler_ = std::move(handler);
  Logger::instance().debug("Message handler set");
}

void WebSocketServer::setConnectionHandler(ConnectionHandler handler) {
  connectionHandler_ = std::move(handler);
  Logger::instance().debug("Connection handler set");
}

bool WebSocketServer::start() {
  Logger& log = Logger::instance();
  std::lock_guard<std::mutex> lock(lifecycleMutex_);
  if (running_) {
    log.warning("WebSocket server is already running");
    return true;
  }
  log.info("Starting WebSocket server...");
  if (!initializeNetwork()) {
    log.error("Failed to initialize network");
    return false;
  }
  if (serverThread_.joinable()) serverThread_.join();  // an accept loop that ended by itself
  running_ = true;
  serverThread_ = std::thread(&WebSocketServer::serverLoop, this);
  log.info("WebSocket server started successfully");
  return true;
}

void WebSocketServer::stop() {
  Logger& log = Logger::instance();
  {
    std::lock_guard<std::mutex> lock(lifecycleMutex_);
    if (running_.exchange(false)) {
      log.info("Stopping WebSocket server...");
      if (serverThread_.joinable()) serverThread_.join();
      log.info("WebSocket server stopped");
    } else if (serverThread_.joinable()) {
      serverThread_.join();
    }
  }
  // Client threads see `running_` fall within one wait step; once this
  // returns, no handler of this server runs any more.
  waitForClientThreads();
}

bool WebSocketServer::sendToClient(const std::string& clientId, const std::string& message) {
  Logger& log = Logger::instance();
  std::shared_ptr<ClientSession> session;
  {
    std::lock_guard<std::mutex> lock(clientsMutex_);
    auto it = clients_.find(clientId);
    if (it != clients_.end() && it->second->connected) session = it->second;
  }
  if (!session) {
    log.warning("Client " + clientId + " not found or not connected");
    return false;
  }
  if (!session->sendFrame(createFrame(message, kOpText), running_)) {
    log.error("Failed to send message to client " + clientId);
    return false;
  }
  if (log.enabled(LogLevel::DEBUG))
    log.debug("Message sent to client " + clientId + ": " + message);
  return true;
}

void WebSocketServer::serverLoop() {
  Logger& log = Logger::instance();
  log.info("Server loop started");
  SocketHandle listening = openListeningSocket();
  if (listening == kInvalidSocket) {
    running_ = false;
    return;
  }
  log.info("WebSocket server listening on " + host_ + ":" + std::to_string(port_));

  // Accept only when a connection is pending, so the loop sees `running_`
  // fall within one wait step.
  while (running_) {
    int ready = platform::waitReadable(listening, kIoStepMs);
    if (ready == 0) continue;
    SocketHandle client = ready > 0 ? acceptConnection(listening) : kInvalidSocket;
    if (client == kInvalidSocket) {
      if (ready < 0 || !platform::lastErrorWasWouldBlock())
        std::this_thread::sleep_for(kAcceptRetryPause);
      continue;
    }
    log.info("New client connection accepted");
    startClientThread(client);
  }

  closeSocket(listening);
  boundPort_ = 0;
  log.info("Server loop ended");
}

SocketHandle WebSocketServer::openListeningSocket() {
  Logger& log = Logger::instance();
  SocketHandle listening = createSocket();
  if (listening == kInvalidSocket) {
    log.error("Failed to create server socket");
    return kInvalidSocket;
  }
  if (!bindSocket(listening, host_, port_)) {
    log.error("Failed to bind socket to " + host_ + ":" + std::to_string(port_));
    closeSocket(listening);
    return kInvalidSocket;
  }
  if (!listenSocket(listening, kListenBacklog)) {
    log.error("Failed to listen on socket");
    closeSocket(listening);
    return kInvalidSocket;
  }
  platform::setNonBlocking(listening);
  boundPort_ = platform::localPort(listening);
  return listening;
}

void WebSocketServer::startClientThread(SocketHandle clientSocket) {
  platform::setNonBlocking(clientSocket);
  {
    std::lock_guard<std::mutex> lock(threadsMutex_);
    ++liveClientThreads_;
  }
  try {
    std::thread(&WebSocketServer::handleClient, this, clientSocket).detach();
  } catch (const std::system_error& e) {
    Logger::instance().error(std::string("Failed to start client thread: ") + e.what());
    closeSocket(clientSocket);
    clientThreadFinished();
  }
}

void WebSocketServer::handleClient(SocketHandle clientSocket) {
  t_clientThreadOf = this;
  Logger& log = Logger::instance();
  std::string clientId;
  std::shared_ptr<ClientSession> session;
  bool closeFrameSent = false;
  try {
    if (!performHandshake(clientSocket, running_, clientId)) {
      log.error("WebSocket handshake failed");
    } else {
      log.info("WebSocket handshake successful for client " + clientId);
      session = std::make_shared<ClientSession>(clientSocket, clientId);
      {
        std::lock_guard<std::mutex> lock(clientsMutex_);
        std::shared_ptr<ClientSession>& slot = clients_[clientId];
        if (slot) slot->connected = false;
        slot = session;
      }
      if (connectionHandler_) connectionHandler_(clientId, true);
      closeFrameSent = runFrameLoop(session);
    }
  } catch (const std::exception& e) {
    log.error("Error handling client " + clientId + ": " + e.what());
  }

  if (session) {
    endClient(session, closeFrameSent);
  } else {
    closeSocket(clientSocket);
  }
  t_clientThreadOf = nullptr;
  clientThreadFinished();
}

bool WebSocketServer::runFrameLoop(const std::shared_ptr<ClientSession>& session) {
  Logger& log = Logger::instance();
  const std::string& id = session->clientId();
  MessageAssembly assembly;
  while (running_) {
    int ready = platform::waitReadable(session->socket(), kIoStepMs);
    if (ready < 0) {
      log.error("Select error for client " + id);
      return false;
    }
    if (ready == 0) continue;

    Bytes raw;
    FrameRead read = receiveFrame(session->socket(), maxFrameSize_, running_, raw);
    if (read == FrameRead::kStopped) return false;
    if (read == FrameRead::kClosed) {
      log.debug("Client " + id + " disconnected");
      return false;
    }
    if (read == FrameRead::kTooLarge) return refuseTooBig(*session, "Frame");

    switch (handleFrame(*session, parseFrame(raw), assembly)) {
      case FrameOutcome::kContinue:
        break;
      case FrameOutcome::kEnd:
        return false;
      case FrameOutcome::kEndAfterCloseSent:
        return true;
    }
  }
  return false;
}

WebSocketServer::FrameOutcome WebSocketServer::handleFrame(ClientSession& session,
                                                           const WebSocketFrame& frame,
                                                           MessageAssembly& assembly) {
  Logger& log = Logger::instance();
  const std::string& id = session.clientId();
  switch (frame.opcode) {
    case kOpText:
    case kOpBinary:
    case kOpContinuation: {
      std::string message;
      MessageAssembly::Step step = assembly.add(frame, maxFrameSize_, message);
      if (step == MessageAssembly::Step::kTooBig) {
        return refuseTooBig(session, "Message") ? FrameOutcome::kEndAfterCloseSent
                                                : FrameOutcome::kEnd;
      }
      if (step == MessageAssembly::Step::kTextMessage) {
        if (log.enabled(LogLevel::DEBUG)) {
          log.debug("Received text message from " + id + ": " + message);
        }
        if (messageHandler_) messageHandler_(id, message);
      }
      return FrameOutcome::kContinue;
    }
    case kOpPing:
      // The pong carries the ping's payload: clients match them by it.
      session.sendFrame(
          createFrame(std::string(frame.payload.begin(), frame.payload.end()), kOpPong), running_);
      log.debug("Sent pong response to " + id);
      return FrameOutcome::kContinue;
    case kOpClose: {
      log.info("Client " + id + " requested connection close");
      // Echo the status code, when the client gave one.
      std::string status;
      if (frame.payload.size() >= 2)
        status.assign(frame.payload.begin(), frame.payload.begin() + 2);
      return sendClose(session, status) ? FrameOutcome::kEndAfterCloseSent : FrameOutcome::kEnd;
    }
    default:
      return FrameOutcome::kContinue;  // pongs and reserved opcodes
  }
}

bool WebSocketServer::refuseTooBig(ClientSession& session, const char* what) {
  Logger::instance().warning(std::string(what) + " from client " + session.clientId() +
                             " exceeds the maximum frame size " + std::to_string(maxFrameSize_));
  return sendClose(session, closePayload(kCloseMessageTooBig));
}

bool WebSocketServer::sendClose(ClientSession& session, const std::string& payload) {
  return session.sendFrame(createFrame(payload, kOpClose), running_);
}

void WebSocketServer::endClient(const std::shared_ptr<ClientSession>& session,
                                bool closeFrameSent) {
  Logger& log = Logger::instance();
  const std::string& id = session->clientId();
  removeClient(*session);
  if (connectionHandler_) {
    try {
      connectionHandler_(id, false);
    } catch (const std::exception& e) {
      log.error("Error handling client " + id + ": " + e.what());
    }
  }
  session->shutdownSend();
  if (closeFrameSent) drainUntilPeerCloses(session->socket(), running_);
  session->closeSocket();
  log.info("Client " + id + " disconnected");
}

void WebSocketServer::removeClient(ClientSession& session) {
  std::lock_guard<std::mutex> lock(clientsMutex_);
  session.connected = false;
  auto it = clients_.find(session.clientId());
  // A record that replaced this one under the same id stays.
  if (it != clients_.end() && it->second.get() == &session) clients_.erase(it);
}

void WebSocketServer::clientThreadFinished() {
  std::lock_guard<std::mutex> lock(threadsMutex_);
  --liveClientThreads_;
  threadsDone_.notify_all();
}

void WebSocketServer::waitForClientThreads() {
  int own = t_clientThreadOf == this ? 1 : 0;
  std::unique_lock<std::mutex> lock(threadsMutex_);
  threadsDone_.wait(lock, [&] { return liveClientThreads_ <= own; });
}
