// The HTTP upgrade that turns an accepted connection into a WebSocket
// connection (RFC 6455 section 4), who may make it, and the ids given to
// new clients.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "net/host_policy.h"
#include "net/http_request.h"
#include "net/origin_policy.h"
#include "net/socket_io.h"

// The request may grow past this many bytes only in the receive that brings
// its blank line.
constexpr std::size_t kMaxHandshakeRequest = 8192;

enum class HandshakeResult {
  kUpgraded,   // 101 sent; the connection speaks WebSocket now
  kNoRequest,  // no whole request in time, or the 101 could not be sent
  kRejected,   // not an upgrade we can make; 400 or 426 sent
  kRefused,    // turned away by the Host or origin policy; 403 sent
  kBusy,       // its origin (or peer) holds all the places it may; 503 sent
  kPlainHttp,  // no upgrade asked for; the HTTP answer was sent
};

// The body of the status answer to "GET /", made when one is asked for.
using StatusReport = std::function<std::string()>;

// Takes one of the places a holder may have ("origin https://..." or
// "peer 127.0.0.1"); false when it has all it may.
using PlaceClaim = std::function<bool(const std::string& holder)>;

// Who is on the other end of the connection.
struct PeerAddress {
  std::uint32_t ipv4 = 0;  // network byte order
  bool loopback = false;
};

// What the server brings to each handshake.
struct HandshakeRules {
  const OriginPolicy* origins = nullptr;
  const HostPolicy* hosts = nullptr;  // answers only requests for these
  StatusReport status;     // may be empty: "{}"
  PlaceClaim claimPlace;   // may be empty: every upgrade has a place
};

// What a handshake found out about the client.
struct HandshakeOutcome {
  HandshakeResult result = HandshakeResult::kNoRequest;
  std::string clientId;    // set when upgraded
  std::string holder;      // whose place it took, when upgraded
};

// Reads the request up to its blank line (until `deadline`), checks that it
// is an upgrade this server admits and answers it: 101 with the accept
// value and a new client id, or a refusal (400, 403, 426, 503). A request
// that asks for no upgrade gets the plain HTTP answer. Either is answered
// only when `rules.hosts` admits its Host; any other gets 403. Bytes sent after the
// blank line stay in `stream.pending`, to be read as frames. Failures are
// logged with the peer and, once known, the origin; a peer that sent nothing
// at all is no failure (browsers open connections ahead of need).
HandshakeOutcome performHandshake(InboundStream& stream, const std::atomic<bool>& running,
                                  Deadline deadline, const HandshakeRules& rules,
                                  const PeerAddress& peer);

// The holder of a place: the origin, or the peer address for a program
// that sent none.
std::string placeHolderOf(const HttpRequest& request, const PeerAddress& peer);

// The verdict on one request, apart from the socket.
struct UpgradeDecision {
  int status = 400;    // 101 to upgrade; otherwise the refusal's status
  std::string key;     // the Sec-WebSocket-Key value, when status is 101
  std::string reason;  // why not, for the log
};
UpgradeDecision decideUpgrade(const HttpRequest& request, const OriginPolicy& origins,
                              bool peerIsLoopback);

// The value of the Sec-WebSocket-Key field, cut at the first character
// outside the Base64 alphabet; false when there is not exactly one such
// field or nothing of it is left.
bool findWebSocketKey(const HttpRequest& request, std::string& key);
std::string computeAcceptKey(const std::string& key);
std::string buildHandshakeResponse(const std::string& acceptKey);
// A complete answer that refuses the request and ends the connection:
// 400, 403, 426 (naming version 13) or 503.
std::string buildRefusalResponse(int status);

// "client_" + milliseconds since 1970 + "_" + a number from 1000 up, drawn
// from a process-wide counter: no two clients of one run share an id.
std::string generateClientId();
