/*
 * Checks decoded client frames against the protocol's rules, returning a fault with close code
 * 1002 and the rule broken, or an empty fault when the frame passes. The checks run in a fixed
 * order: RSV bits, defined opcode, control-frame limits and close payload, then continuation
 * sequencing against whether a fragmented message is in progress. Further helpers validate close
 * status codes, build a two-byte close payload, and form the answer to a peer's close.
 */
#include "net/frame_rules.h"

#include <utility>

namespace {

// Opcodes 11 to 15 also count as control here; isDefinedOpcode refuses them separately.
bool isControl(std::uint8_t opcode) { return opcode >= 8; }

// Defined opcodes are 0 to 2 and 8 to 10; 3 to 7 and 11 to 15 are reserved.
bool isDefinedOpcode(std::uint8_t opcode) {
  return opcode <= kOpBinary || (opcode >= kOpClose && opcode <= kOpPong);
}

FrameFault protocolError(std::string rule) { return {kCloseProtocolError, std::move(rule)}; }

// The caller ensures at least two bytes; big-endian, so 0x03 0xE8 gives 1000.
std::uint16_t statusOf(const std::string& payload) {
  return static_cast<std::uint16_t>((static_cast<std::uint8_t>(payload[0]) << 8) |
                                    static_cast<std::uint8_t>(payload[1]));
}

FrameFault checkControl(const WebSocketFrame& frame) {
  if (!frame.fin) return protocolError("fragmented control frame");
  if (frame.payload.size() > kMaxControlPayload) {
    return protocolError("control frame of " + std::to_string(frame.payload.size()) +
                         " bytes (at most 125)");
  }
  if (frame.opcode != kOpClose) return {};
  const std::string payload(frame.payload.begin(), frame.payload.end());
  // One byte cannot hold a status code, while an empty close payload is allowed.
  if (payload.size() == 1) return protocolError("close frame with a 1-byte payload");
  if (!isValidClosePayload(payload))
    return protocolError("invalid close code " + std::to_string(statusOf(payload)));
  return {};
}

}  // namespace

FrameFault checkClientFrame(const WebSocketFrame& frame, bool messageInProgress) {
  // No extension is ever negotiated, so a set RSV bit (a compressed frame,
  // say) would be misread as plain data.
  if (frame.rsv != 0) return protocolError("RSV bits set without an extension");
  if (!isDefinedOpcode(frame.opcode))
    return protocolError("reserved opcode " + std::to_string(frame.opcode));
  if (isControl(frame.opcode)) return checkControl(frame);
  // Reading on would either drop the unfinished message or glue fragments
  // to a message whose start never came.
  if (frame.opcode == kOpContinuation && !messageInProgress)
    return protocolError("continuation frame with no message in progress");
  if (frame.opcode != kOpContinuation && messageInProgress)
    return protocolError("new data frame while a fragmented message is in progress");
  return {};
}

bool isValidCloseCode(std::uint16_t code) {
  // 1004 to 1006 and 1015 fall outside these ranges and are refused, as is anything below 1000 or
  // above 4999.
  return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) ||
         (code >= 3000 && code <= 4999);
}

bool isValidClosePayload(const std::string& payload) {
  if (payload.empty()) return true;
  return payload.size() >= 2 && payload.size() <= kMaxControlPayload &&
         isValidCloseCode(statusOf(payload));
}

bool isValidServerControl(std::uint8_t opcode, const std::string& payload) {
  if (!isControl(opcode) || !isDefinedOpcode(opcode)) return false;
  if (payload.size() > kMaxControlPayload) return false;
  return opcode != kOpClose || isValidClosePayload(payload);
}

// Code 1002 gives the two bytes 0x03 0xEA.
std::string closePayload(std::uint16_t code) {
  return std::string{static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
}

std::string closeAnswer(const WebSocketFrame& close) {
  // Echoes only the peer's status code and drops its reason text; a payload shorter than two bytes
  // is answered with an empty close.
  if (close.payload.size() < 2) return "";
  return std::string(close.payload.begin(), close.payload.begin() + 2);
}
