/*
 * Runs a WebSocket server. An accept thread waits on a non-blocking listening socket and turns
 * away connections past maxConnections with a 503; each admitted one gets a detached thread that
 * runs the handshake, enters the session in clients_, and reads frames until the peer, a limit or
 * stop() ends it. threadsMutex_ guards the shared counts: live client threads, handshakes in
 * progress and places per holder. clientsMutex_ guards the session table, and memory_ caps the
 * bytes all clients hold by evicting the largest holders. Handlers must be set before start().
 * stop() lowers running_, joins the accept thread, then waits for the client threads.
 */
#include "net/websocket_server.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <system_error>
#include <utility>
#include <vector>

#include "log/line_pace.h"
#include "log/log_text.h"
#include "log/logger.h"
#include "net/frame_rules.h"
#include "net/message_assembly.h"
#include "net/ping_schedule.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kListenBacklog = 10;
// First pause after a failed accept. Each accepted connection resets the pause to this, and only a
// resource shortage doubles it: 10, 20, 40, 80, 160, 320, 640, then min(1280, 1000) = 1000 ms from
// then on.
constexpr auto kAcceptRetryPause = std::chrono::milliseconds(10);
// Out of descriptors, retrying at once cannot help: the pause doubles up to this.
constexpr auto kAcceptLongestPause = std::chrono::milliseconds(1000);
// How long a client that was sent a close frame or a refusal may take to
// read it and close its end before the socket is closed under it.
constexpr auto kCloseLinger = std::chrono::seconds(2);

// The server whose client thread this is, so stop() called from a handler
// does not wait for its own thread.
thread_local const WebSocketServer* t_clientThreadOf = nullptr;

// "10 s", or "500 ms" when not whole seconds.
std::string durationText(std::chrono::milliseconds duration) {
  // Whole seconds print in s. For example, 10000 gives "10 s", 1500 gives "1500 ms" and 0 gives "0
  // s".
  long long ms = duration.count();
  return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

// Reads and drops what the peer still sends until it closes its end, so the
// last answer just sent is not lost to a reset caused by unread data.
void drainUntilPeerCloses(SocketHandle socket, const std::atomic<bool>& running) {
  // Bounded both by kCloseLinger and by running_, so a stop() is never held up for longer than the
  // linger by a peer that keeps sending.
  auto deadline = Clock::now() + kCloseLinger;
  char buffer[4096];
  while (running && Clock::now() < deadline) {
    long result = platform::receiveSome(socket, buffer, sizeof(buffer));
    // A result of 0 or -1 ends the drain. kWouldBlock instead waits up to one step for more data.
    if (result == 0 || result == -1) return;
    // A negative wait result also ends the drain. A wait that merely times out loops back to the
    // deadline check.
    if (result == platform::kWouldBlock && platform::waitReadable(socket, kIoStepMs) < 0) return;
  }
}

// Refuses a connection beyond the limit in one attempt that never waits:
// what the client already sent is read so the close does not reset the
// answer away.
void refuseBusy(SocketHandle socket) {
  // admitClient made the socket non-blocking before calling this, so this read and the send never
  // wait. The read's result is ignored, and a partial send is not retried.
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
  // sendMutex_ is held for the whole write, while lifeMutex_ is held only for the check.
  // closeSocket takes them in the same order, so the two cannot deadlock.
  MutexLock lock(sendMutex_);
  {
    MutexLock life(lifeMutex_);
    if (!socketOpen_) return false;
  }
  // Closing waits for sendMutex_, so the socket stays open while this sends.
  return sendAll(socket_, frame, running, deadline);
}

bool ClientSession::post(std::string message) {
  MutexLock lock(outboxMutex_);
  // With kMaxPosted at 256, a post made while 256 messages wait is refused rather than queued.
  if (outbox_.size() >= kMaxPosted) return false;
  outbox_.push_back(std::move(message));
  return true;
}

std::deque<std::string> ClientSession::takePosted() {
  MutexLock lock(outboxMutex_);
  std::deque<std::string> taken;
  // Swapping under the lock hands back the whole queue at once. Sending then happens outside
  // outboxMutex_, and posts made meanwhile land in the fresh, empty queue.
  taken.swap(outbox_);
  return taken;
}

void ClientSession::shutdownSend() { platform::shutdownSend(socket_); }

void ClientSession::closeSocket() {
  // Waiting for sendMutex_ lets any frame in progress finish or fail first. Once socketOpen_ is
  // false, later sendFrame calls return false at once, and a second call does not close the handle
  // again.
  MutexLock lock(sendMutex_);
  MutexLock life(lifeMutex_);
  if (socketOpen_) ::closeSocket(socket_);
  socketOpen_ = false;
}

void ClientSession::evict() {
  // Set before the lock, so the frame loop sees it even while this waits on lifeMutex_.
  // shutdownBoth keeps the handle valid, unlike a close, so a send in progress fails rather than
  // reaching a reused handle.
  evicted_ = true;
  MutexLock life(lifeMutex_);
  if (socketOpen_) platform::shutdownBoth(socket_);
}

// memory_ reads options_, which is declared before it and so is already initialised.
WebSocketServer::WebSocketServer(const std::string& host, std::int32_t port,
                                 ServerOptions options)
    : host_(host), port_(port), options_(std::move(options)), memory_(options_.maxHeldBytes) {
  Logger::instance().info("WebSocket server created for " + host_ + ":" + std::to_string(port_));
}

WebSocketServer::~WebSocketServer() {
  // stop() joins the accept thread and waits for the detached client threads, which use this
  // object through `this`.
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
  // Held for the whole start, so a start and a stop on two threads cannot race over serverThread_
  // or running_.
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
  // Assigning a new std::thread over one that is still joinable would terminate the program.
  if (serverThread_.joinable()) serverThread_.join();  // an accept loop that ended by itself
  SocketHandle listening = openListeningSocket();
  if (listening == kInvalidSocket) return false;
  log.info("WebSocket server listening on " + host_ + ":" + std::to_string(port_));
  // Set before the thread exists, because serverLoop leaves at once if it reads running_ as false.
  running_ = true;
  try {
    serverThread_ = std::thread(&WebSocketServer::serverLoop, this, listening);
  } catch (const std::system_error& e) {
    // The thread never ran, so this undoes what openListeningSocket did and what serverLoop would
    // have done on its way out.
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
    // exchange lets only the caller that saw running_ true log the stop. The lock makes a
    // concurrent second stop wait until the join is done.
    if (running_.exchange(false)) {
      log.info("Stopping WebSocket server...");
      if (serverThread_.joinable()) serverThread_.join();
      log.info("WebSocket server stopped");
    } else if (serverThread_.joinable()) {
      serverThread_.join();
    }
  }
  {
    // No handshake starts any more: the accept thread has ended.
    MutexLock lock(threadsMutex_);
    // Each handshake in progress was given `go` as its flag, so lowering it reaches every
    // handshake still under way.
    for (const auto& pending : handshakes_) pending->go = false;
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
    // Only a session still marked connected is taken. The shared_ptr copy keeps it alive after the
    // lock is dropped, so the send runs without clientsMutex_ even if the client leaves meanwhile.
    if (it != clients_.end() && it->second->connected) session = it->second;
  }
  if (!session) {
    Logger::instance().warning("Client " + clientId + " not found or not connected");
    return false;
  }
  // Runs on the caller's thread and may wait up to options_.frameTimeout for a peer that is not
  // reading.
  return deliver(*session, message);
}

bool WebSocketServer::postToClient(const std::string& clientId, const std::string& message) {
  std::shared_ptr<ClientSession> session;
  {
    MutexLock lock(clientsMutex_);
    auto it = clients_.find(clientId);
    if (it != clients_.end() && it->second->connected) session = it->second;
  }
  // False both for an unknown or disconnected id and for a full outbox.
  return session && session->post(message);
}

bool WebSocketServer::sendPosted(ClientSession& session) {
  // Stops at the first failed delivery. The messages taken after it are dropped along with the
  // returned deque.
  for (const std::string& message : session.takePosted()) {
    if (!deliver(session, message)) return false;
  }
  return true;
}

Deadline WebSocketServer::sendDeadline() const { return Clock::now() + options_.frameTimeout; }

bool WebSocketServer::sendControl(ClientSession& session, std::uint8_t opcode,
                                  const std::string& payload) {
  // Peers fail the connection on a control frame RFC 6455 forbids.
  if (!isValidServerControl(opcode, payload)) {
    Logger::instance().error("Not sending an invalid control frame to client " +
                             session.clientId());
    return false;
  }
  return session.sendFrame(createFrame(payload, opcode), running_, sendDeadline());
}

bool WebSocketServer::deliver(ClientSession& session, const std::string& text) {
  Logger& log = Logger::instance();
  // The frame is built before memory is claimed so that its size counts too. A 100-byte text whose
  // frame is 102 bytes claims 202.
  Bytes frame = createFrame(text, kOpText);
  // The text and its frame wait together until the peer has taken them.
  MemoryHold waiting(memory_, session.heldBytes);
  // takeMemory may evict other clients, or refuse this one. A refusal fails the delivery before
  // anything is sent.
  if (!takeMemory(session, waiting, text.size() + frame.size())) return false;
  if (!session.sendFrame(frame, running_, sendDeadline())) {
    log.error("Failed to send message to client " + session.clientId());
    return false;
  }
  // The line is built only when DEBUG is on, so a large message is not copied into a string that
  // nobody logs.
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
    // Every failure path closes the socket it created, so a failed start leaks no descriptor.
    closeSocket(listening);
    return kInvalidSocket;
  }
  if (!listenSocket(listening, kListenBacklog)) {
    log.error("Failed to listen on socket");
    closeSocket(listening);
    return kInvalidSocket;
  }
  // Non-blocking, so an accept that finds nothing left after a ready wait returns would-block
  // instead of stalling the loop.
  platform::setNonBlocking(listening);
  // With port 0, this reads back the port the system chose.
  boundPort_ = platform::localPort(listening);
  return listening;
}

void WebSocketServer::serverLoop(SocketHandle listening) {
  Logger& log = Logger::instance();
  log.info("Server loop started");
  // An accept that keeps failing repeats on every pause, so its log line is limited to one a
  // second.
  LinePace acceptFailureReport(std::chrono::seconds(1));
  auto pause = kAcceptRetryPause;
  // Accept only when a connection is pending, so the loop sees `running_`
  // fall within one wait step.
  while (running_) {
    int ready = platform::waitReadable(listening, kIoStepMs);
    if (ready == 0) continue;
    std::uint32_t peerAddress = 0;
    // A failed wait (ready < 0) skips the accept and takes the same pause-and-retry path as a
    // failed accept.
    SocketHandle client = ready > 0 ? acceptConnection(listening, peerAddress) : kInvalidSocket;
    if (client != kInvalidSocket) {
      pause = kAcceptRetryPause;
      admitClient(client, peerAddress);
      continue;
    }
    // Would-block after a ready wait means there was nothing left to accept, so the loop retries
    // at once with no pause.
    if (ready > 0 && platform::lastErrorWasWouldBlock()) continue;
    bool shortage = platform::lastErrorWasResourceShortage();
    if (acceptFailureReport.due()) log.error("Failed to accept connection: " + lastErrorText());
    std::this_thread::sleep_for(pause);
    // Only a resource shortage grows the pause. Other failures keep it as it is, and the next
    // accepted connection brings it back to 10 ms.
    if (shortage) pause = std::min(pause * 2, kAcceptLongestPause);
  }

  // Closed on this thread only after running_ falls. The join in stop() is what waits for this.
  closeSocket(listening);
  boundPort_ = 0;
  log.info("Server loop ended");
}

void WebSocketServer::admitClient(SocketHandle clientSocket, std::uint32_t peerAddress) {
  platform::setNonBlocking(clientSocket);
  bool full;
  {
    MutexLock lock(threadsMutex_);
    // The place is checked and counted under one lock, so two admissions cannot both take the last
    // one. The count includes handshakes, and clientThreadFinished gives it back.
    full = liveClientThreads_ >= options_.maxConnections;
    if (!full) ++liveClientThreads_;
  }
  if (full) {
    refuseBusy(clientSocket);
    if (busyLines_.due()) {
      Logger::instance().warning("Connection refused: max_connections (" +
                                 std::to_string(options_.maxConnections) + ") reached");
    }
    return;
  }
  PeerAddress peer;
  peer.ipv4 = peerAddress;
  peer.loopback = isLoopbackIPv4(peerAddress);
  // Registered before the thread starts, so a stop() that comes meanwhile can already lower its
  // `go`.
  std::shared_ptr<PendingHandshake> pending = startHandshake(peerAddress);
  try {
    std::thread(&WebSocketServer::handleClient, this, clientSocket, peer, pending).detach();
  } catch (const std::system_error& e) {
    Logger::instance().error(std::string("Failed to start client thread: ") + e.what());
    // A thread that failed to start undoes each step of the admission: the handshake entry, the
    // socket and the counted place.
    handshakeEnded(*pending);
    closeSocket(clientSocket);
    clientThreadFinished();
  }
}

std::shared_ptr<WebSocketServer::PendingHandshake> WebSocketServer::startHandshake(
    std::uint32_t peerAddress) {
  auto pending = std::make_shared<PendingHandshake>();
  pending->peerAddress = peerAddress;
  std::shared_ptr<PendingHandshake> dropped;
  {
    MutexLock lock(threadsMutex_);
    // With maxConnections 10, halfThePlaces is 5. A sixth handshake ends the oldest and the list
    // stays at 5, so stalled handshakes never hold more than 5 of the 10 places.
    if (handshakes_.size() >= static_cast<std::size_t>(halfThePlaces())) {
      dropped = handshakes_.front();
      handshakes_.pop_front();
      dropped->go = false;
    }
    handshakes_.push_back(pending);
  }
  // Logged after the lock is released and paced to one line a second, since a flood of handshakes
  // would drop one entry per connection.
  if (dropped && droppedHandshakeLines_.due()) {
    Logger::instance().warning("Half of max_connections are in their handshake: ended the "
                               "oldest unfinished one, from peer " +
                               ipv4Text(dropped->peerAddress));
  }
  return pending;
}

void WebSocketServer::handshakeEnded(const PendingHandshake& pending) {
  MutexLock lock(threadsMutex_);
  // Matched by address. An entry already pushed out is not found, so a second call for the same
  // handshake does nothing.
  auto it = std::find_if(handshakes_.begin(), handshakes_.end(),
                         [&](const auto& entry) { return entry.get() == &pending; });
  if (it != handshakes_.end()) handshakes_.erase(it);
}

// Integer division with a floor of 1: maxConnections 7 gives 3, and 1 gives 0, which is raised to
// 1.
int WebSocketServer::halfThePlaces() const { return std::max(1, options_.maxConnections / 2); }

int WebSocketServer::placesPerHolder() const {
  // A per-origin limit above 0 is capped at maxConnections, and 0 or less falls back to half. For
  // example, 20 with maxConnections 8 gives 8, and 0 with 8 gives 4.
  return options_.maxConnectionsPerOrigin > 0
             ? std::min(options_.maxConnectionsPerOrigin, options_.maxConnections)
             : halfThePlaces();
}

bool WebSocketServer::claimPlace(const std::string& holder) {
  const int most = placesPerHolder();
  {
    MutexLock lock(threadsMutex_);
    // operator[] starts a new holder at 0. With a limit of 3, the fourth claim made while three
    // are held is refused.
    int& held = placesHeld_[holder];
    if (held < most) {
      ++held;
      return true;
    }
  }
  // Its own thread's line, so it counts against the holder's log budget.
  Logger::instance().warning("Connection refused: " + clientTextForLog(holder) + " holds " +
                             std::to_string(most) + " connections, the most one origin may");
  return false;
}

void WebSocketServer::releasePlace(const std::string& holder) {
  if (holder.empty()) return;
  MutexLock lock(threadsMutex_);
  auto it = placesHeld_.find(holder);
  // The entry is erased when its count reaches 0, so a holder that gave back every place leaves
  // nothing in the map.
  if (it != placesHeld_.end() && --it->second <= 0) placesHeld_.erase(it);
}

HandshakeOutcome WebSocketServer::shakeHands(InboundStream& stream, const PeerAddress& peer,
                                             PendingHandshake& pending) {
  HandshakeRules rules;
  rules.origins = &options_.origins;
  rules.hosts = &options_.hosts;
  rules.status = statusReport_;
  // Passed as a callback, so performHandshake chooses the holder to charge. handleClient gives the
  // place back through the outcome's holder.
  rules.claimPlace = [this](const std::string& holder) { return claimPlace(holder); };
  HandshakeOutcome outcome = performHandshake(
      stream, pending.go, Clock::now() + options_.handshakeTimeout, rules, peer);
  handshakeEnded(pending);
  return outcome;
}

void WebSocketServer::handleClient(SocketHandle clientSocket, PeerAddress peer,
                                   std::shared_ptr<PendingHandshake> pending) {
  t_clientThreadOf = this;
  Logger& log = Logger::instance();
  // Every line this thread logs from here on is the client's doing.
  LogAccount account(logBudget_, "peer " + ipv4Text(peer.ipv4));
  LogAccountScope charged(account);
  log.info("New client connection accepted");
  // stream.pending holds bytes already read but not yet used. The frame loop treats them as
  // readable before it waits on the socket.
  InboundStream stream{clientSocket, std::string()};
  HandshakeOutcome handshake;
  std::shared_ptr<ClientSession> session;
  bool closeFrameSent = false;
  try {
    handshake = shakeHands(stream, peer, *pending);
    if (handshake.result == HandshakeResult::kUpgraded) {
      log.info("WebSocket handshake successful for client " + handshake.clientId);
      // enterTable returns null for an id already in use, and such a connection then ends like a
      // failed handshake.
      session = enterTable(clientSocket, handshake.clientId);
    }
    if (session) {
      std::string greeting =
          connectionHandler_ ? connectionHandler_(handshake.clientId, true) : "";
      // A failed greeting is not checked here. The frame loop still starts, and its own sends or
      // reads show a dead peer.
      if (!greeting.empty()) deliver(*session, greeting);
      closeFrameSent = runFrameLoop(*session, stream);
    }
  } catch (const std::exception& e) {
    // An exception can leave the handshake's entry behind, so it is ended here. After a completed
    // handshake, this finds nothing to remove.
    handshakeEnded(*pending);
    log.error("Error handling client " + handshake.clientId + ": " + e.what());
  }

  if (session) {
    endClient(session, closeFrameSent);
  } else {
    // Any outcome other than an upgrade or kNoRequest is taken to mean an answer went to the
    // client. The client then gets up to kCloseLinger to read it before the close.
    bool answerSent = handshake.result != HandshakeResult::kUpgraded &&
                      handshake.result != HandshakeResult::kNoRequest;
    platform::shutdownSend(clientSocket);
    if (answerSent) drainUntilPeerCloses(clientSocket, running_);
    closeSocket(clientSocket);
  }
  releasePlace(handshake.holder);
  t_clientThreadOf = nullptr;
  // The last step. Once the count falls, stop() may return and the server may be destroyed, so
  // nothing after this touches it.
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
  // What the frame being read, and the message being put together, hold.
  MemoryHold frameHeld(memory_, session.heldBytes);
  MemoryHold messageHeld(memory_, session.heldBytes);
  // The raw frame and its decoded payload.
  const PayloadRoom roomForFrame = [&](std::uint64_t declared) {
    // A frame that declares 1000 bytes claims 2000, room for the raw bytes and the decoded payload
    // at the same time.
    return takeMemory(session, frameHeld, 2 * static_cast<std::size_t>(declared));
  };
  PingSchedule pings(options_.pingInterval, options_.pongTimeout, Clock::now());
  // A message sent in fragments must end within the frame deadline too, or
  // one byte at a time would hold its buffer for ever.
  Clock::time_point messageStarted;
  while (running_ && !session.evicted()) {
    // messageStarted is set only when a message begins. With a frameTimeout of 10 s, a fragmented
    // message ends 10 s after its first frame, however steadily its fragments arrive.
    if (assembly.inProgress() && Clock::now() - messageStarted > options_.frameTimeout) {
      log.warning("Client " + id + " did not finish a message within " +
                  durationText(options_.frameTimeout) + ", closing the connection");
      return false;
    }
    // Bytes left in stream.pending count as readable, so a frame already buffered is read without
    // waiting on the socket.
    int ready = stream.pending.empty() ? platform::waitReadable(stream.socket, kIoStepMs) : 1;
    // Posted messages go out between replies, never inside one, and before
    // the reply to a request that came after them.
    if (!sendPosted(session)) return false;
    if (ready < 0) {
      log.error("Select error for client " + id);
      return false;
    }
    // Checked whether frames arrive or not: a peer that keeps sending
    // frames that show no life must still answer its pings.
    PingSchedule::Due due = pings.check(Clock::now());
    if (due == PingSchedule::Due::kPing) {
      sendControl(session, kOpPing, pings.pingPayload());
      log.debug("Sent ping to " + id);
    } else if (due == PingSchedule::Due::kGiveUp) {
      log.warning("Client " + id + " did not answer a ping within " +
                  durationText(options_.pongTimeout) + ", closing the connection");
      return false;
    }
    // A wait that timed out goes round again, after posted messages and pings have had their turn.
    if (ready == 0) continue;

    Bytes raw;
    FrameRead read = receiveFrame(stream, options_.maxFrameSize, running_,
                                  Clock::now() + options_.frameTimeout, raw, roomForFrame);
    if (read == FrameRead::kStopped) return false;
    if (read == FrameRead::kNoRoom) return refuseNoRoom(session);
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
    WebSocketFrame frame = parseFrame(raw);
    // Swapping with an empty Bytes frees the raw buffer at once, leaving only the parsed frame.
    Bytes().swap(raw);
    pings.heard(frame, Clock::now());

    bool wasInProgress = assembly.inProgress();
    FrameOutcome outcome = handleFrame(session, frame, assembly);
    // The frame's claim is given back once the frame is handled. What a partial message keeps is
    // claimed next in messageHeld.
    frameHeld.release();
    if (!wasInProgress && assembly.inProgress()) messageStarted = Clock::now();
    // messageHeld follows assembly.bytesHeld() after each frame that lets the connection go on.
    // When that claim fails, the client is closed with 1013.
    if (outcome == FrameOutcome::kContinue &&
        !takeMemory(session, messageHeld, assembly.bytesHeld())) {
      return refuseNoRoom(session);
    }
    switch (outcome) {
      case FrameOutcome::kContinue:
        break;
      case FrameOutcome::kEnd:
        // False, so endClient does not wait for the peer to read a close frame that was never
        // sent.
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
  if (FrameFault fault = checkClientFrame(frame, assembly.inProgress())) {
    log.warning("Frame from client " + id + " breaks the protocol: " + fault.rule +
                ", closing the connection with " + std::to_string(fault.closeCode));
    return sendClose(session, closePayload(fault.closeCode)) ? FrameOutcome::kEndAfterCloseSent
                                                             : FrameOutcome::kEnd;
  }
  switch (frame.opcode) {
    case kOpText:
    case kOpBinary:
    case kOpContinuation: {
      std::string message;
      // maxFrameSize bounds the assembled message as well as each frame.
      MessageAssembly::Step step = assembly.add(frame, options_.maxFrameSize, message);
      if (step == MessageAssembly::Step::kTooBig) {
        return refuseTooBig(session, "Message") ? FrameOutcome::kEndAfterCloseSent
                                                : FrameOutcome::kEnd;
      }
      // Only a completed text message reaches the handler. Any other step continues without a
      // reply.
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
      // The pong carries the ping's payload (at most 125 bytes, as the
      // rules checked): clients match them by it.
      sendControl(session, kOpPong, std::string(frame.payload.begin(), frame.payload.end()));
      log.debug("Sent pong response to " + id);
      return FrameOutcome::kContinue;
    case kOpClose: {
      log.info("Client " + id + " requested connection close");
      // Its status code echoed (the rules let only valid ones through), or
      // an empty close answering one that had none.
      return sendClose(session, closeAnswer(frame)) ? FrameOutcome::kEndAfterCloseSent
                                                    : FrameOutcome::kEnd;
    }
    default:
      return FrameOutcome::kContinue;  // pongs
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
  // Removed from the table first, so sendToClient and postToClient stop finding the session before
  // the disconnect handler runs.
  removeClient(*session);
  if (connectionHandler_) {
    // endClient runs after handleClient's try block, so the disconnect handler's exceptions are
    // caught here.
    try {
      connectionHandler_(id, false);
    } catch (const std::exception& e) {
      log.error("Error handling client " + id + ": " + e.what());
    }
  }
  // Done before closeSocket, which waits for sendMutex_, so another thread blocked sending to this
  // peer fails instead of holding the close back.
  session->shutdownSend();
  // Only after a close frame went out does the peer get time to read it.
  if (closeFrameSent) drainUntilPeerCloses(session->socket(), running_);
  session->closeSocket();
  log.info("Client " + id + " disconnected");
}

void WebSocketServer::removeClient(ClientSession& session) {
  MutexLock lock(clientsMutex_);
  session.connected = false;
  auto it = clients_.find(session.clientId());
  // Erased only when the entry is this same object, not merely one with the same id.
  if (it != clients_.end() && it->second.get() == &session) clients_.erase(it);
}

bool WebSocketServer::takeMemory(ClientSession& session, MemoryHold& hold, std::size_t bytes) {
  if (hold.tryResize(bytes)) return true;
  // What each holds, read once: the counts move while this runs, and a sort
  // needs keys that stay put.
  std::vector<std::pair<std::size_t, std::shared_ptr<ClientSession>>> holders;
  {
    MutexLock lock(clientsMutex_);
    for (const auto& entry : clients_) holders.emplace_back(entry.second->heldBytes, entry.second);
  }
  std::sort(holders.begin(), holders.end(),
            [](const auto& a, const auto& b) { return a.first > b.first; });
  // What the session would hold after the resize. For example, holding 500 bytes with 100 of them
  // in this hold, and asking for 300, gives 700.
  const std::size_t asking = session.heldBytes - hold.bytes() + bytes;
  const std::size_t total = memory_.held() - hold.bytes() + bytes;
  // The excess over the ceiling. With 1200 bytes held in all, 100 of them in this hold, 300 wanted
  // and a ceiling of 1000, total is 1400 and wanted is 400.
  const std::size_t wanted = total > memory_.ceiling() ? total - memory_.ceiling() : 0;
  std::size_t freed = 0;
  for (const auto& [held, holder] : holders) {
    // Sorted largest first, so the loop stops at the first holder that holds no more than the
    // asker. Only clients holding more than the asker are evicted.
    if (freed >= wanted || held <= asking) break;
    // The asker itself is skipped, and so is anyone already evicted, since its bytes are already
    // on their way back. Neither adds to freed.
    if (holder.get() == &session || holder->evicted()) continue;
    Logger::instance().warning("Memory limit (" + std::to_string(memory_.ceiling()) +
                               " bytes) reached: closing client " + holder->clientId() +
                               ", which holds " + std::to_string(held) + " bytes");
    holder->evict();
    // freed counts the snapshot value, not what the evicted thread actually gives back later.
    freed += held;
  }
  // When evicting every larger holder still frees too little, the asker is the one to go.
  if (freed < wanted) {
    Logger::instance().warning("Client " + session.clientId() +
                               " holds the most of the memory limit (" +
                               std::to_string(memory_.ceiling()) +
                               " bytes), closing the connection");
    return false;
  }
  // The bytes of the closed ones come back as their threads unwind.
  hold.resize(bytes);
  return true;
}

bool WebSocketServer::refuseNoRoom(ClientSession& session) {
  return sendClose(session, closePayload(kCloseTryAgainLater));
}

void WebSocketServer::clientThreadFinished() {
  MutexLock lock(threadsMutex_);
  --liveClientThreads_;
  // signalAll, so every stop() that is waiting rechecks the count.
  threadsDone_.signalAll();
}

void WebSocketServer::waitForClientThreads() {
  // Called from a handler on one of this server's client threads, it waits for the count to reach
  // 1, its own unfinished thread. From anywhere else it waits for 0.
  int own = t_clientThreadOf == this ? 1 : 0;
  MutexLock lock(threadsMutex_);
  while (liveClientThreads_ > own) threadsDone_.wait();
}
