/*
 * Turns one accepted connection into a WebSocket connection, or answers it and ends it.
 * performHandshake reads the request head with readHttpRequest and parses it. It then gates the
 * request in this order: Host policy, the plain-HTTP answer, decideUpgrade's protocol and origin
 * checks, and the place claim. Only a request that passes all of them gets computeAcceptKey's 101
 * and a client id. Every path past a successful read sends one complete response. The logging
 * helpers name the peer and, once the request is parsed, a cut-down origin.
 */
#include "net/handshake.h"

#include <chrono>

#include "log/log_budget.h"
#include "log/log_text.h"
#include "log/logger.h"
#include "net/base64.h"
#include "log/line_pace.h"
#include "net/plain_http.h"
#include "net/sha1.h"

namespace {

// The fixed value RFC 6455 appends to the client's key before hashing; any other value makes
// clients reject the 101.
const char kWebSocketGuid[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
const char kBlankLine[] = "\r\n\r\n";

// Accumulates the request until its blank line; what follows the blank line
// goes back to the stream. `received` tells a peer that sent nothing (a
// browser's spare connection) from one that broke off.
IoStatus readHttpRequest(InboundStream& stream, const std::atomic<bool>& running,
                         Deadline deadline, std::string& head, std::size_t& received) {
  char buffer[4096];
  std::string request;
  for (;;) {
    // Taken before each receive, so after a failed receive it counts the bytes that had arrived;
    // zero means the peer sent nothing at all.
    received = request.size();
    std::size_t got = 0;
    IoStatus status = receiveAvailable(stream.socket, buffer, sizeof(buffer), running, deadline, got);
    if (status != IoStatus::kDone) return status;
    // The blank line may straddle two receives.
    std::size_t searchFrom = request.size() < 3 ? 0 : request.size() - 3;
    request.append(buffer, got);
    std::size_t end = request.find(kBlankLine, searchFrom);
    if (end != std::string::npos) {
      // head keeps the blank line itself, which parseHttpRequest needs to end the head; frame
      // bytes the client sent in the same receive go to pending rather than being dropped.
      head = request.substr(0, end + 4);
      stream.pending = request.substr(end + 4);
      return IoStatus::kDone;
    }
    // Checked only after the search, so a request may pass the limit in the receive that completes
    // it; received is set past the limit here so logUnreadRequest can tell this case from a
    // break-off.
    if (request.size() > kMaxHandshakeRequest) {
      received = request.size();
      return IoStatus::kClosed;
    }
  }
}

// parseRequestLine admits only eight-character versions beginning "HTTP/", so plain string order
// works: "HTTP/1.1" and "HTTP/2.0" sort after "HTTP/1.0", and "HTTP/0.9" sorts before it.
bool isHttp11OrLater(const std::string& version) {
  // "HTTP/x.y": one digit each.
  return version > "HTTP/1.0";
}

bool sendText(SocketHandle socket, const std::string& text, const std::atomic<bool>& running) {
  return sendAll(socket, text.data(), text.size(), running);
}

// A plain-HTTP line keeps this much of the target, and a source this much
// of an origin: enough to recognise them, too little to fill the log.
constexpr std::size_t kLoggedTargetBytes = 200;
constexpr std::size_t kLoggedOriginBytes = 200;

// Length is judged on the raw bytes before escaping: a 500-byte origin with a limit of 200 becomes
// its first 200 bytes, escaped, then "... (500 bytes)".
std::string cutForLog(const std::string& text, std::size_t bytes) {
  if (text.size() <= bytes) return clientTextForLog(text);
  return clientTextForLog(text.substr(0, bytes)) + "... (" + std::to_string(text.size()) +
         " bytes)";
}

std::string peerText(const PeerAddress& peer) { return "peer " + ipv4Text(peer.ipv4); }

// "peer 127.0.0.1", and the origin when the request named one.
std::string whoForLog(const HttpRequest* request, const PeerAddress& peer) {
  const std::string* origin = request != nullptr ? request->header("Origin") : nullptr;
  if (origin == nullptr) return peerText(peer);
  return peerText(peer) + ", origin " + cutForLog(*origin, kLoggedOriginBytes);
}

void logFailure(const std::string& reason, const HttpRequest* request, const PeerAddress& peer) {
  Logger::instance().warning("WebSocket handshake failed for " + whoForLog(request, peer) + ": " +
                             clientTextForLog(reason));
}

// A connection that brought no request at all is what browsers open ahead of
// need and close unused: worth a DEBUG line, not an alarm.
void logUnreadRequest(IoStatus status, std::size_t received, const PeerAddress& peer) {
  Logger& log = Logger::instance();
  if (status == IoStatus::kStopped) return;
  if (received == 0) {
    if (log.enabled(LogLevel::DEBUG))
      log.debug("Connection from " + peerText(peer) + " ended before it sent a request");
  } else if (received > kMaxHandshakeRequest) {
    logFailure("HTTP request too long", nullptr, peer);
  } else {
    logFailure(status == IoStatus::kTimedOut ? "HTTP request not complete in time"
                                             : "Failed to read HTTP request",
               nullptr, peer);
  }
}

// From here on the connection's lines count against its origin's budget.
void chargeLinesToOrigin(const HttpRequest& request) {
  LogAccount* account = currentLogAccount();
  const std::string* origin = request.header("Origin");
  if (account != nullptr && origin != nullptr)
    account->setSource("origin " + cutForLog(*origin, kLoggedOriginBytes));
}

// One line for a refusal that the policy made, not the client's mistake.
void logRefusal(const HttpRequest& request, const PeerAddress& peer) {
  const std::string* origin = request.header("Origin");
  if (origin != nullptr) {
    Logger::instance().warning("Refused WebSocket connection from origin " +
                               cutForLog(*origin, kLoggedOriginBytes) + " (" + peerText(peer) +
                               "): not in allowed_origins");
  } else {
    Logger::instance().warning("Refused WebSocket connection without Origin from " +
                               ipv4Text(peer.ipv4) +
                               ": only local programs may leave it out while "
                               "allowed_origins is a list");
  }
}

// A request that calls this machine by a name it does not go by, as a page
// whose name was rebound to this address does: 403, and at most one WARNING
// a second however fast such requests come.
void refuseHost(SocketHandle socket, const HttpRequest& request, const PeerAddress& peer,
                const std::atomic<bool>& running) {
  // Static, so the one-line-a-second pace is shared by every connection that reaches here, not
  // kept per peer.
  static LinePace pace(std::chrono::seconds(1));
  std::uint64_t heldBack = 0;
  if (pace.due(heldBack)) {
    // The dereference relies on HostPolicy::admits admitting any request without Host, so a
    // refused request has at least one Host field.
    std::string host = request.headerCount("Host") > 1
                           ? "given more than once"
                           : cutForLog(*request.header("Host"), kLoggedOriginBytes);
    Logger::instance().warning(
        "Refused request for Host " + host + " from " + ipv4Text(peer.ipv4) +
        ": not an IP address, localhost, this machine's name or in allowed_hosts" +
        (heldBack > 0 ? "; " + std::to_string(heldBack) + " more refused since the last such line"
                      : std::string()));
  }
  // The 403 goes out even when the log line is held back.
  sendText(socket, buildRefusalResponse(403), running);
}

void answerPlainRequest(SocketHandle socket, const HttpRequest& request, const PeerAddress& peer,
                        const HandshakeRules& rules, const std::atomic<bool>& running) {
  // Needs rules.origins set, as the upgrade path in performHandshake does too.
  PlainHttpAnswer answer = answerPlainHttp(request, *rules.origins, rules.status ? rules.status() : "{}");
  Logger::instance().info("HTTP " + cutForLog(request.method, kLoggedTargetBytes) + " " +
                          cutForLog(request.target, kLoggedTargetBytes) + " from " +
                          whoForLog(&request, peer) + ": " + std::to_string(answer.status));
  sendText(socket, answer.text, running);
}

}  // namespace

bool findWebSocketKey(const HttpRequest& request, std::string& key) {
  static const char kKeyCharacters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
  // Zero key fields and two both fail, since header() would see only the first.
  if (request.headerCount("Sec-WebSocket-Key") != 1) return false;
  const std::string& value = *request.header("Sec-WebSocket-Key");
  // find_first_not_of gives npos for a value wholly in the alphabet, and substr then keeps all of
  // it; "abc= x" keeps "abc=".
  key = value.substr(0, value.find_first_not_of(kKeyCharacters));
  return !key.empty();
}

UpgradeDecision decideUpgrade(const HttpRequest& request, const OriginPolicy& origins,
                              bool peerIsLoopback) {
  // status starts at 400, so each early return below that sets no status is a 400 refusal; only
  // the version check (426) and the origin check (403) choose otherwise.
  UpgradeDecision decision;
  if (request.method != "GET" || !isHttp11OrLater(request.version)) {
    decision.reason = "Not a WebSocket upgrade: method " + request.method + " " + request.version;
    return decision;
  }
  if (!request.headerHasToken("Upgrade", "websocket") ||
      !request.headerHasToken("Connection", "upgrade")) {
    decision.reason = "Not a WebSocket upgrade: no Upgrade: websocket and Connection: Upgrade";
    return decision;
  }
  if (!findWebSocketKey(request, decision.key)) {
    decision.reason = "WebSocket key not found in request";
    return decision;
  }
  const std::string* version = request.header("Sec-WebSocket-Version");
  if (version == nullptr || *version != "13") {
    decision.status = 426;
    decision.reason = "Unsupported WebSocket version: " +
                      (version == nullptr ? std::string("none") : *version);
    return decision;
  }
  // Refused before the origin check because header() reads only the first Origin, so a second one
  // would go unjudged.
  if (request.headerCount("Origin") > 1) {
    decision.reason = "Not a WebSocket upgrade: more than one Origin";
    return decision;
  }
  const std::string* origin = request.header("Origin");
  // Without Origin, the request is let in when the policy allows every origin or the peer is on
  // loopback.
  bool admitted = origin != nullptr ? origins.allows(*origin)
                                    : origins.allowsEveryOrigin() || peerIsLoopback;
  if (!admitted) {
    decision.status = 403;
    decision.reason = "origin not allowed";
    return decision;
  }
  decision.status = 101;
  return decision;
}

std::string computeAcceptKey(const std::string& key) {
  // SHA-1 of the key plus the constant gives 20 bytes, which Base64 turns into a 28-character
  // accept value.
  Sha1Digest digest = sha1(key + kWebSocketGuid);
  return base64Encode(digest.data(), digest.size());
}

std::string buildHandshakeResponse(const std::string& acceptKey) {
  return "HTTP/1.1 101 Switching Protocols\r\n"
         "Upgrade: websocket\r\n"
         "Connection: Upgrade\r\n"
         "Sec-WebSocket-Accept: " +
         acceptKey + "\r\n\r\n";
}

std::string buildRefusalResponse(int status) {
  std::string line;
  std::string extra;
  // Any status besides 403, 426 and 503, 400 included, maps to 400 Bad Request.
  switch (status) {
    case 403: line = "403 Forbidden"; break;
    case 426:
      line = "426 Upgrade Required";
      extra = "Sec-WebSocket-Version: 13\r\n";
      break;
    case 503: line = "503 Service Unavailable"; break;
    default: line = "400 Bad Request"; break;
  }
  // Content-Length: 0 marks where the empty body ends, and Connection: close tells the client the
  // connection ends with it.
  return "HTTP/1.1 " + line + "\r\n" + extra + "Connection: close\r\nContent-Length: 0\r\n\r\n";
}

std::string generateClientId() {
  // Never repeats within a run, however many clients arrive in one millisecond.
  static std::atomic<unsigned long long> next{1000};
  auto now = std::chrono::system_clock::now().time_since_epoch();
  long long milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
  return "client_" + std::to_string(milliseconds) + "_" + std::to_string(next++);
}

std::string placeHolderOf(const HttpRequest& request, const PeerAddress& peer) {
  const std::string* origin = request.header("Origin");
  // Unlike the log lines, the holder keeps the whole origin, so two origins that share a long
  // prefix still count as different holders.
  return origin != nullptr ? "origin " + *origin : peerText(peer);
}

HandshakeOutcome performHandshake(InboundStream& stream, const std::atomic<bool>& running,
                                  Deadline deadline, const HandshakeRules& rules,
                                  const PeerAddress& peer) {
  Logger& log = Logger::instance();
  HandshakeOutcome outcome;
  if (log.enabled(LogLevel::DEBUG))
    log.debug("Performing WebSocket handshake for socket " + std::to_string(stream.socket));

  std::string head;
  std::size_t received = 0;
  IoStatus read = readHttpRequest(stream, running, deadline, head, received);
  if (read != IoStatus::kDone) {
    logUnreadRequest(read, received, peer);
    // Nothing is sent back, and outcome keeps its default kNoRequest.
    return outcome;
  }
  if (log.enabled(LogLevel::DEBUG)) log.debug("Received HTTP request: " + clientTextForLog(head));

  HttpRequest request;
  if (!parseHttpRequest(head, request)) {
    logFailure("Malformed HTTP request", nullptr, peer);
    // A malformed head still gets a 400 before the connection ends.
    sendText(stream.socket, buildRefusalResponse(400), running);
    outcome.result = HandshakeResult::kRejected;
    return outcome;
  }
  // Charged before the Host check, so even the refusal line counts against the origin's budget.
  chargeLinesToOrigin(request);
  // A null hosts pointer skips the Host check; because it runs before the upgrade test, plain-HTTP
  // requests are held to it too.
  if (rules.hosts != nullptr && !rules.hosts->admits(request)) {
    refuseHost(stream.socket, request, peer, running);
    outcome.result = HandshakeResult::kRefused;
    return outcome;
  }
  if (!isUpgradeAttempt(request)) {
    answerPlainRequest(stream.socket, request, peer, rules, running);
    outcome.result = HandshakeResult::kPlainHttp;
    return outcome;
  }
  // rules.origins must be non-null here.
  UpgradeDecision decision = decideUpgrade(request, *rules.origins, peer.loopback);
  if (decision.status == 101) {
    // The place is claimed before the 101 goes out, so an origin out of places can still be sent a
    // 503 instead.
    std::string holder = placeHolderOf(request, peer);
    if (rules.claimPlace && !rules.claimPlace(holder)) {
      decision.status = 503;  // the claim said why
    } else {
      outcome.holder = holder;
    }
  }
  if (decision.status != 101) {
    // A 403 comes only from the origin check, so its line names the policy rather than a client
    // error.
    if (decision.status == 403) {
      logRefusal(request, peer);
    } else if (decision.status != 503) {
      logFailure(decision.reason, &request, peer);
    }
    sendText(stream.socket, buildRefusalResponse(decision.status), running);
    outcome.result = decision.status == 403   ? HandshakeResult::kRefused
                     : decision.status == 503 ? HandshakeResult::kBusy
                                              : HandshakeResult::kRejected;
    return outcome;
  }
  log.debug("WebSocket key: " + decision.key);

  std::string acceptKey = computeAcceptKey(decision.key);
  // If this send fails, result stays kNoRequest while holder is already set.
  if (!sendText(stream.socket, buildHandshakeResponse(acceptKey), running)) {
    logFailure("Failed to send handshake response", &request, peer);
    return outcome;  // the caller gives back the place it took
  }
  // The id is made only after the 101 is out, so a failed send uses no counter value.
  outcome.clientId = generateClientId();
  outcome.result = HandshakeResult::kUpgraded;
  log.info("WebSocket handshake completed successfully");
  return outcome;
}
