// What a WebSocketServer admits and how long it waits: the limits that keep
// one hostile or dead peer from costing the others.
#pragma once

#include <chrono>
#include <cstddef>

#include "net/host_policy.h"
#include "net/origin_policy.h"

// No frame or message may declare more than this, whatever is configured.
constexpr std::size_t kMaxFrameSizeCeiling = 1024 * 1024;

struct ServerOptions {
  // Bounds one incoming frame's payload and a whole reassembled message;
  // beyond it the client is closed with status 1009.
  std::size_t maxFrameSize = 65536;
  // Connections open at once, handshakes included; more are refused at once.
  int maxConnections = 1000;
  // Connections one origin may hold (programs without Origin: one peer
  // address); zero or less: half of maxConnections. Beyond it, 503.
  int maxConnectionsPerOrigin = 0;
  // From accept to the request's blank line.
  std::chrono::milliseconds handshakeTimeout{10000};
  // From a frame's first byte to its last.
  std::chrono::milliseconds frameTimeout{30000};
  // A client silent this long is pinged (zero: never); one that then stays
  // silent for pongTimeout is closed.
  std::chrono::milliseconds pingInterval{30000};
  std::chrono::milliseconds pongTimeout{10000};
  // Bytes all connections together may hold in unsent replies and unfinished
  // frames and messages; past it, those that hold the most are closed.
  std::size_t maxHeldBytes = 64 * 1024 * 1024;
  OriginPolicy origins;
  // Names a request may call this server by (Host), against DNS rebinding.
  HostPolicy hosts;
};
