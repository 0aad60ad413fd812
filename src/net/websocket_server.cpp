#include "net/websocket_server.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <system_error>
#include <utility>

#include "log/log_text.h"
#include "log/logger.h"
#include "net/message_assembly.h"
#include "net/ping_schedule.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kListenBacklog = 10;
constexpr auto kAcceptRetryPause = std::chrono::milliseconds(10);
// Out of descriptors, retrying at once cannot help: the pause doubles up to this.
constexpr auto kAcceptLongestPause = std::chrono::milliseconds(1000);
// How long a client that was sent a close frame or a refusal may take to
// read it and close its end before the socket is closed under it.
constexpr auto kCloseLinger = std::chrono::seconds(2);

// The server whose client thread this is, so stop() called from a handler
// does not wait for its own thread.
thread_local const WebSocketServer* t_clientThreadOf = nullptr;

std::string closePayload(std::uint16_t status) {
  return std::string{static_cast<char>(status >> 8), static_cast<char>(status & 0xFF)};
}

// "10 s", or "500 ms" when not whole seconds.
std::string durationText(std::chrono::milliseconds duration) {
  long long ms = duration.count();
  return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

// Reads and drops what the peer still sends until it closes its end, so the
// last answer just sent is not lost to a reset caused by unread data.
void drainUntilPeerCloses(SocketHandle socket, const std::atomic<bool>& running) {
  auto deadline = Clock::now() + kCloseLinger;
  char buffer[4096];
  while (running && Clock::now() < deadline) {
    long result = platform::receiveSome(socket, buffer, sizeof(buffer));
    if (result == 0 || result == -1) return;
    if (result == platform::kWouldBlock && platform::waitReadable(socket, kIoStepMs) < 0) return;
  }
}

// Lets a repeated condition through to the log at most once a second. Used
// by the accept thread only.
class OncePerSecond {
 public:
  bool due() {
    Clock::time_point now = Clock::now();
    if (said_ && now - last_ < std::chrono::seconds(1)) return false;
    said_ = true;
    last_ = now;
    return true;
  }

 private:
  bool said_ = false;
  Clock::time_point last_;
};

// Refuses a connection beyond the limit in one attempt that never waits:
// what the client already sent is read so the close does not reset the
// answer away.
void refuseBusy(SocketHandle socket) {
  char buffer[2048];
  platform::receiveSome(socket, buffer, sizeof(buffer));
  std::string answer = buildRefusalResponse(503);
  platform::sendSome(socket, answer.data(), answer.size());
  platform::shutdownSend(socket);
  closeSocket(socket);
}

}  // namespace

ClientSession::ClientSession(SocketHandle socket, std::string clientId)
    : socket_(socket), clientId_(std::move(clientId)) {}

bool ClientSession::sendFrame(const Bytes& frame, const std::atomic<bool>& running,
                              Deadline deadline) {
  MutexLock lock(sendMutex_);
  return socketOpen_ && sendAll(socket_, frame, running, deadline);
}

bool ClientSession::post(std::string message) {
  MutexLock lock(outboxMutex_);
  if (outbox_.size() >= kMaxPosted) return false;
  outbox_.push_back(std::move(message));
  return true;
}

std::deque<std::string> ClientSession::takePosted() {
  MutexLock lock(outboxMutex_);
  std::deque<std::string> taken;
  taken.swap(outbox_);
  return taken;
}

void ClientSession::shutdownSend() { platform::shutdownSend(socket_); }

void ClientSession::closeSocket() {
  MutexLock lock(sendMutex_);
  if (socketOpen_) ::closeSocket(socket_);
  socketOpen_ = false;
}

WebSocketServer::WebSocketServer(const std::string& host, std::int32_t port,
                                 ServerOptions options)
    : host_(host), port_(port), options_(std::move(options)) {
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

void WebSocketServer::setStatusReport(StatusReport report) { statusReport_ = std::move(report); }

bool WebSocketServer::start() {
  Logger& log = Logger::instance();
  MutexLock lock(lifecycleMutex_);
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
  SocketHandle listening = openListeningSocket();
  if (listening == kInvalidSocket) return false;
  log.info("WebSocket server listening on " + host_ + ":" + std::to_string(port_));
  running_ = true;
  try {
    serverThread_ = std::thread(&WebSocketServer::serverLoop, this, listening);
  } catch (const std::system_error& e) {
    running_ = false;
    closeSocket(listening);
    boundPort_ = 0;
    log.error(std::string("Failed to start the accept thread: ") + e.what());
    return false;
  }
  log.info("WebSocket server started successfully");
  return true;
}

void WebSocketServer::stop() {
  Logger& log = Logger::instance();
  {
    MutexLock lock(lifecycleMutex_);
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
  std::shared_ptr<ClientSession> session;
  {
    MutexLock lock(clientsMutex_);
    auto it = clients_.find(clientId);
    if (it != clients_.end() && it->second->connected) session = it->second;
  }
  if (!session) {
    Logger::instance().warning("Client " + clientId + " not found or not connected");
    return false;
  }
  return deliver(*session, message);
}

bool WebSocketServer::postToClient(const std::string& clientId, const std::string& message) {
  std::shared_ptr<ClientSession> session;
  {
    MutexLock lock(clientsMutex_);
    auto it = clients_.find(clientId);
    if (it != clients_.end() && it->second->connected) session = it->second;
  }
  return session && session->post(message);
}

bool WebSocketServer::sendPosted(ClientSession& session) {
  for (const std::string& message : session.takePosted()) {
    if (!deliver(session, message)) return false;
  }
  return true;
}

Deadline WebSocketServer::sendDeadline() const { return Clock::now() + options_.frameTimeout; }

bool WebSocketServer::sendControl(ClientSession& session, std::uint8_t opcode,
                                  const std::string& payload) {
  return session.sendFrame(createFrame(payload, opcode), running_, sendDeadline());
}

bool WebSocketServer::deliver(ClientSession& session, const std::string& text) {
  Logger& log = Logger::instance();
  if (!session.sendFrame(createFrame(text, kOpText), running_, sendDeadline())) {
    log.error("Failed to send message to client " + session.clientId());
    return false;
  }
  if (log.enabled(LogLevel::DEBUG))
    log.debug("Message sent to client " + session.clientId() + ": " + clientMessageForLog(text));
  return true;
}

SocketHandle WebSocketServer::openListeningSocket() {
  Logger& log = Logger::instance();
  SocketHandle listening = createSocket();
  if (listening == kInvalidSocket) {
    log.error("Failed to create server socket");
    return kInvalidSocket;
  }
  if (!bindSocket(listening, host_, port_)) {
    log.error("Failed to bind socket to " + host_ + ":" + std::to_string(port_) + ": " +
              lastErrorText());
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

void WebSocketServer::serverLoop(SocketHandle listening) {
  Logger& log = Logger::instance();
  log.info("Server loop started");
  OncePerSecond acceptFailureReport;
  auto pause = kAcceptRetryPause;
  // Accept only when a connection is pending, so the loop sees `running_`
  // fall within one wait step.
  while (running_) {
    int ready = platform::waitReadable(listening, kIoStepMs);
    if (ready == 0) continue;
    std::uint32_t peerAddress = 0;
    SocketHandle client = ready > 0 ? acceptConnection(listening, peerAddress) : kInvalidSocket;
    if (client != kInvalidSocket) {
      pause = kAcceptRetryPause;
      admitClient(client, peerAddress);
      continue;
    }
    if (ready > 0 && platform::lastErrorWasWouldBlock()) continue;
    bool shortage = platform::lastErrorWasResourceShortage();
    if (acceptFailureReport.due()) log.error("Failed to accept connection: " + lastErrorText());
    std::this_thread::sleep_for(pause);
    if (shortage) pause = std::min(pause * 2, kAcceptLongestPause);
  }

  closeSocket(listening);
  boundPort_ = 0;
  log.info("Server loop ended");
}

void WebSocketServer::admitClient(SocketHandle clientSocket, std::uint32_t peerAddress) {
  static thread_local OncePerSecond busyReport;  // the accept thread's
  platform::setNonBlocking(clientSocket);
  bool full;
  {
    MutexLock lock(threadsMutex_);
    full = liveClientThreads_ >= options_.maxConnections;
    if (!full) ++liveClientThreads_;
  }
  if (full) {
    refuseBusy(clientSocket);
    if (busyReport.due()) {
      Logger::instance().warning("Connection refused: max_connections (" +
                                 std::to_string(options_.maxConnections) + ") reached");
    }
    return;
  }
  Logger::instance().info("New client connection accepted");
  PeerAddress peer;
  peer.ipv4 = peerAddress;
  peer.loopback = isLoopbackIPv4(peerAddress);
  try {
    std::thread(&WebSocketServer::handleClient, this, clientSocket, peer).detach();
  } catch (const std::system_error& e) {
    Logger::instance().error(std::string("Failed to start client thread: ") + e.what());
    closeSocket(clientSocket);
    clientThreadFinished();
  }
}

void WebSocketServer::handleClient(SocketHandle clientSocket, PeerAddress peer) {
  t_clientThreadOf = this;
  Logger& log = Logger::instance();
  InboundStream stream{clientSocket, std::string()};
  std::string clientId;
  std::shared_ptr<ClientSession> session;
  bool closeFrameSent = false;
  bool answerSent = false;
  try {
    HandshakeResult result =
        performHandshake(stream, running_, Clock::now() + options_.handshakeTimeout,
                         options_.origins, options_.hosts, peer, statusReport_, clientId);
    answerSent = result != HandshakeResult::kUpgraded && result != HandshakeResult::kNoRequest;
    if (result == HandshakeResult::kUpgraded) {
      log.info("WebSocket handshake successful for client " + clientId);
      session = enterTable(clientSocket, clientId);
    } else if (result == HandshakeResult::kNoRequest || result == HandshakeResult::kRejected) {
      log.error("WebSocket handshake failed");
    }
    if (session) {
      std::string greeting = connectionHandler_ ? connectionHandler_(clientId, true) : "";
      if (!greeting.empty()) deliver(*session, greeting);
      closeFrameSent = runFrameLoop(*session, stream);
    }
  } catch (const std::exception& e) {
    log.error("Error handling client " + clientId + ": " + e.what());
  }

  if (session) {
    endClient(session, closeFrameSent);
  } else {
    platform::shutdownSend(clientSocket);
    if (answerSent) drainUntilPeerCloses(clientSocket, running_);
    closeSocket(clientSocket);
  }
  t_clientThreadOf = nullptr;
  clientThreadFinished();
}

std::shared_ptr<ClientSession> WebSocketServer::enterTable(SocketHandle clientSocket,
                                                           const std::string& clientId) {
  auto session = std::make_shared<ClientSession>(clientSocket, clientId);
  bool added;
  {
    MutexLock lock(clientsMutex_);
    added = clients_.emplace(clientId, session).second;
  }
  if (added) return session;
  // Ids do not repeat; should one ever, the session already there keeps it.
  Logger::instance().error("Client id " + clientId + " is already in use");
  return nullptr;
}

bool WebSocketServer::runFrameLoop(ClientSession& session, InboundStream& stream) {
  Logger& log = Logger::instance();
  const std::string& id = session.clientId();
  MessageAssembly assembly;
  PingSchedule pings(options_.pingInterval, options_.pongTimeout, Clock::now());
  // A message sent in fragments must end within the frame deadline too, or
  // one byte at a time would hold its buffer for ever.
  Clock::time_point messageStarted;
  while (running_) {
    if (assembly.inProgress() && Clock::now() - messageStarted > options_.frameTimeout) {
      log.warning("Client " + id + " did not finish a message within " +
                  durationText(options_.frameTimeout) + ", closing the connection");
      return false;
    }
    int ready = stream.pending.empty() ? platform::waitReadable(stream.socket, kIoStepMs) : 1;
    // Posted messages go out between replies, never inside one, and before
    // the reply to a request that came after them.
    if (!sendPosted(session)) return false;
    if (ready < 0) {
      log.error("Select error for client " + id);
      return false;
    }
    if (ready == 0) {
      PingSchedule::Due due = pings.check(Clock::now());
      if (due == PingSchedule::Due::kPing) {
        sendControl(session, kOpPing, "");
        log.debug("Sent ping to " + id);
      } else if (due == PingSchedule::Due::kGiveUp) {
        log.warning("Client " + id + " did not answer a ping within " +
                    durationText(options_.pongTimeout) + ", closing the connection");
        return false;
      }
      continue;
    }

    Bytes raw;
    FrameRead read =
        receiveFrame(stream, options_.maxFrameSize, running_, Clock::now() + options_.frameTimeout, raw);
    if (read == FrameRead::kStopped) return false;
    if (read == FrameRead::kClosed) {
      log.debug("Client " + id + " disconnected");
      return false;
    }
    if (read == FrameRead::kTimedOut) {
      log.warning("Client " + id + " did not finish a frame within " +
                  durationText(options_.frameTimeout) + ", closing the connection");
      return false;
    }
    if (read == FrameRead::kTooLarge) return refuseTooBig(session, "Frame");
    pings.heard(Clock::now());

    bool wasInProgress = assembly.inProgress();
    FrameOutcome outcome = handleFrame(session, parseFrame(raw), assembly);
    if (!wasInProgress && assembly.inProgress()) messageStarted = Clock::now();
    switch (outcome) {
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
      MessageAssembly::Step step = assembly.add(frame, options_.maxFrameSize, message);
      if (step == MessageAssembly::Step::kTooBig) {
        return refuseTooBig(session, "Message") ? FrameOutcome::kEndAfterCloseSent
                                                : FrameOutcome::kEnd;
      }
      if (step == MessageAssembly::Step::kTextMessage) {
        if (log.enabled(LogLevel::DEBUG)) {
          log.debug("Received text message from " + id + ": " + clientMessageForLog(message));
        }
        // A peer that does not take its reply in time has stopped reading:
        // its connection is not worth a thread any more.
        if (messageHandler_ && !deliver(session, messageHandler_(id, message)))
          return FrameOutcome::kEnd;
      }
      return FrameOutcome::kContinue;
    }
    case kOpPing:
      // The pong carries the ping's payload: clients match them by it.
      sendControl(session, kOpPong, std::string(frame.payload.begin(), frame.payload.end()));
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
                             " exceeds the maximum frame size " +
                             std::to_string(options_.maxFrameSize));
  return sendClose(session, closePayload(kCloseMessageTooBig));
}

bool WebSocketServer::sendClose(ClientSession& session, const std::string& payload) {
  return sendControl(session, kOpClose, payload);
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
  MutexLock lock(clientsMutex_);
  session.connected = false;
  auto it = clients_.find(session.clientId());
  if (it != clients_.end() && it->second.get() == &session) clients_.erase(it);
}

void WebSocketServer::clientThreadFinished() {
  MutexLock lock(threadsMutex_);
  --liveClientThreads_;
  threadsDone_.signalAll();
}

void WebSocketServer::waitForClientThreads() {
  int own = t_clientThreadOf == this ? 1 : 0;
  MutexLock lock(threadsMutex_);
  while (liveClientThreads_ > own) threadsDone_.wait();
}
