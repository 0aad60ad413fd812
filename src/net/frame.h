// The WebSocket frame layer (RFC 6455 section 5): reading one raw frame from
// a socket, decoding it, and building unmasked server frames.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "net/socket_io.h"

using Bytes = std::vector<std::uint8_t>;

enum Opcode : std::uint8_t {
  kOpContinuation = 0,
  kOpText = 1,
  kOpBinary = 2,
  kOpClose = 8,
  kOpPing = 9,
  kOpPong = 10,
};

// Close status codes the server sends.
constexpr std::uint16_t kCloseProtocolError = 1002;
constexpr std::uint16_t kCloseMessageTooBig = 1009;
constexpr std::uint16_t kCloseTryAgainLater = 1013;

struct WebSocketFrame {
  bool fin = false;
  std::uint8_t rsv = 0;  // RSV1-3 as they stand in the first byte (mask 0x70)
  std::uint8_t opcode = 0;
  bool masked = false;
  std::uint64_t payloadLength = 0;
  std::uint32_t maskingKey = 0;  // first key byte most significant
  Bytes payload;                 // unmasked
};

enum class FrameRead {
  kFrame,     // `frame` holds one complete raw frame
  kClosed,    // the peer closed or the connection failed
  kStopped,   // the running flag fell while waiting
  kTooLarge,  // the declared payload exceeds the limit; nothing was allocated
  kTimedOut,  // the frame was not complete by the deadline
  kNoRoom,    // `roomFor` refused the declared payload; nothing was allocated
};

// Asked, once the header is read, whether a payload of that many bytes may
// be held.
using PayloadRoom = std::function<bool(std::uint64_t declared)>;

// Reads one whole raw frame (header, extended length, key, payload, still
// masked). The header is read completely however TCP splits it; a declared
// payload longer than `maxPayload` is refused before its buffer exists, and
// the buffer grows only as the payload arrives, so a peer that declares a
// large frame and stalls holds little memory until `deadline`.
FrameRead receiveFrame(InboundStream& stream, std::uint64_t maxPayload,
                       const std::atomic<bool>& running, Deadline deadline, Bytes& frame,
                       const PayloadRoom& roomFor = {});

// Decodes a raw frame; throws std::runtime_error when the bytes do not hold
// a whole frame. Bytes after the frame are ignored.
WebSocketFrame parseFrame(const Bytes& bytes);

// One complete, unmasked frame with FIN set.
Bytes createFrame(const std::string& payload, std::uint8_t opcode);
