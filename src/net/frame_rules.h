// The rules of RFC 6455 a client's frame is held to, and the control frames
// the server may put on the wire: one decoded frame at a time, so the frame
// loop and the fuzz target judge alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "net/frame.h"

// A control frame carries at most this many payload bytes (section 5.5).
constexpr std::size_t kMaxControlPayload = 125;

// A rule a client's frame broke: the connection fails with `closeCode`.
struct FrameFault {
  std::uint16_t closeCode = 0;  // 0: no rule broken
  std::string rule;             // short English, for the log

  explicit operator bool() const { return closeCode != 0; }
};

// Checks `frame` against the framing rules and the state of reassembly
// (`messageInProgress`: a fragmented data message has begun and not ended).
// Unmasked frames pass: callers have relied on it.
FrameFault checkClientFrame(const WebSocketFrame& frame, bool messageInProgress);

// Whether `code` may appear in a close frame on the wire (section 7.4): the
// defined codes but the reserved 1004, 1005, 1006 and 1015, and 3000-4999.
bool isValidCloseCode(std::uint16_t code);
// A close payload is empty, or a valid code followed by a reason (at most
// 125 bytes in all). Judges what a client sends and what the server sends.
bool isValidClosePayload(const std::string& payload);
// Whether the server may send this control frame.
bool isValidServerControl(std::uint8_t opcode, const std::string& payload);

// The two bytes of a close status code.
std::string closePayload(std::uint16_t code);
// The payload answering a close that passed checkClientFrame: its status
// code alone, or nothing when it had none.
std::string closeAnswer(const WebSocketFrame& close);
