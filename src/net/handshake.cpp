#include "net/handshake.h"

#include <chrono>

#include "log/log_text.h"
#include "log/logger.h"
#include "net/base64.h"
#include "net/line_pace.h"
#include "net/plain_http.h"
#include "net/sha1.h"

namespace {

const char kWebSocketGuid[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
const char kBlankLine[] = "\r\n\r\n";

// Accumulates the request until its blank line; what follows the blank line
// goes back to the stream.
IoStatus readHttpRequest(InboundStream& stream, const std::atomic<bool>& running,
                         Deadline deadline, std::string& head) {
  char buffer[4096];
  std::string request;
  for (;;) {
    std::size_t received = 0;
    IoStatus status =
        receiveAvailable(stream.socket, buffer, sizeof(buffer), running, deadline, received);
    if (status != IoStatus::kDone) return status;
    // The blank line may straddle two receives.
    std::size_t searchFrom = request.size() < 3 ? 0 : request.size() - 3;
    request.append(buffer, received);
    std::size_t end = request.find(kBlankLine, searchFrom);
    if (end != std::string::npos) {
      head = request.substr(0, end + 4);
      stream.pending = request.substr(end + 4);
      return IoStatus::kDone;
    }
    if (request.size() > kMaxHandshakeRequest) return IoStatus::kClosed;
  }
}

bool isHttp11OrLater(const std::string& version) {
  // "HTTP/x.y": one digit each.
  return version > "HTTP/1.0";
}

bool sendText(SocketHandle socket, const std::string& text, const std::atomic<bool>& running) {
  return sendAll(socket, text.data(), text.size(), running);
}

// One line for a refusal that the policy made, not the client's mistake.
void logRefusal(const HttpRequest& request, const PeerAddress& peer) {
  const std::string* origin = request.header("Origin");
  if (origin != nullptr) {
    Logger::instance().warning("Refused WebSocket connection from origin " +
                               clientTextForLog(*origin) + ": not in allowed_origins");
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
  static LinePace pace(std::chrono::seconds(1));
  std::uint64_t heldBack = 0;
  if (pace.due(heldBack)) {
    std::string host = request.headerCount("Host") > 1 ? "given more than once"
                                                       : clientTextForLog(*request.header("Host"));
    Logger::instance().warning(
        "Refused request for Host " + host + " from " + ipv4Text(peer.ipv4) +
        ": not an IP address, localhost, this machine's name or in allowed_hosts" +
        (heldBack > 0 ? "; " + std::to_string(heldBack) + " more refused since the last such line"
                      : std::string()));
  }
  sendText(socket, buildRefusalResponse(403), running);
}

void answerPlainRequest(SocketHandle socket, const HttpRequest& request,
                        const OriginPolicy& origins, const StatusReport& status,
                        const std::atomic<bool>& running) {
  PlainHttpAnswer answer = answerPlainHttp(request, origins, status ? status() : "{}");
  const std::string* origin = request.header("Origin");
  Logger::instance().info(clientTextForLog("HTTP " + request.method + " " + request.target +
                                           " from origin " + (origin ? *origin : "(none)") +
                                           ": " + std::to_string(answer.status)));
  sendText(socket, answer.text, running);
}

}  // namespace

bool findWebSocketKey(const HttpRequest& request, std::string& key) {
  static const char kKeyCharacters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
  if (request.headerCount("Sec-WebSocket-Key") != 1) return false;
  const std::string& value = *request.header("Sec-WebSocket-Key");
  key = value.substr(0, value.find_first_not_of(kKeyCharacters));
  return !key.empty();
}

UpgradeDecision decideUpgrade(const HttpRequest& request, const OriginPolicy& origins,
                              bool peerIsLoopback) {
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
  if (request.headerCount("Origin") > 1) {
    decision.reason = "Not a WebSocket upgrade: more than one Origin";
    return decision;
  }
  const std::string* origin = request.header("Origin");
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
  switch (status) {
    case 403: line = "403 Forbidden"; break;
    case 426:
      line = "426 Upgrade Required";
      extra = "Sec-WebSocket-Version: 13\r\n";
      break;
    case 503: line = "503 Service Unavailable"; break;
    default: line = "400 Bad Request"; break;
  }
  return "HTTP/1.1 " + line + "\r\n" + extra + "Connection: close\r\nContent-Length: 0\r\n\r\n";
}

std::string generateClientId() {
  // Never repeats within a run, however many clients arrive in one millisecond.
  static std::atomic<unsigned long long> next{1000};
  auto now = std::chrono::system_clock::now().time_since_epoch();
  long long milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
  return "client_" + std::to_string(milliseconds) + "_" + std::to_string(next++);
}

HandshakeResult performHandshake(InboundStream& stream, const std::atomic<bool>& running,
                                 Deadline deadline, const OriginPolicy& origins,
                                 const HostPolicy& hosts, const PeerAddress& peer,
                                 const StatusReport& status, std::string& clientId) {
  Logger& log = Logger::instance();
  log.debug("Performing WebSocket handshake for socket " + std::to_string(stream.socket));

  std::string head;
  IoStatus read = readHttpRequest(stream, running, deadline, head);
  if (read != IoStatus::kDone) {
    log.error(read == IoStatus::kTimedOut ? "HTTP request not complete in time"
                                          : "Failed to read HTTP request");
    return HandshakeResult::kNoRequest;
  }
  if (log.enabled(LogLevel::DEBUG)) log.debug("Received HTTP request: " + clientTextForLog(head));

  HttpRequest request;
  UpgradeDecision decision;
  bool parsed = parseHttpRequest(head, request);
  if (parsed && !hosts.admits(request)) {
    refuseHost(stream.socket, request, peer, running);
    return HandshakeResult::kRefused;
  }
  if (parsed && !isUpgradeAttempt(request)) {
    answerPlainRequest(stream.socket, request, origins, status, running);
    return HandshakeResult::kPlainHttp;
  }
  if (!parsed) {
    decision.reason = "Malformed HTTP request";
  } else {
    decision = decideUpgrade(request, origins, peer.loopback);
  }
  if (decision.status != 101) {
    if (decision.status == 403) {
      logRefusal(request, peer);
    } else {
      log.error(clientTextForLog(decision.reason));
    }
    sendText(stream.socket, buildRefusalResponse(decision.status), running);
    return decision.status == 403 ? HandshakeResult::kRefused : HandshakeResult::kRejected;
  }
  log.debug("WebSocket key: " + decision.key);

  std::string acceptKey = computeAcceptKey(decision.key);
  clientId = generateClientId();
  if (!sendText(stream.socket, buildHandshakeResponse(acceptKey), running)) {
    log.error("Failed to send handshake response");
    return HandshakeResult::kNoRequest;
  }
  log.info("WebSocket handshake completed successfully");
  return HandshakeResult::kUpgraded;
}
