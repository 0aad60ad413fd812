// The bytes a client sends after the handshake, read as the server reads
// them: frame after frame, each judged by the protocol rules, data frames
// reassembled up to a limit. Every control frame the server would send back
// (pong, close, ping) is checked against RFC 6455 as written here, apart
// from the server's own rules. The first input byte picks the limit (16 to
// 4096 bytes), so small inputs reach it.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "fuzz_support.h"
#include "log/logger.h"
#include "net/frame.h"
#include "net/frame_rules.h"
#include "net/message_assembly.h"
#include "net/ping_schedule.h"

namespace {

using fuzz::check;

// Size of the whole frame at `bytes` by the header rules receiveFrame
// applies; 0 when not all of it is there.
std::size_t frameSize(const std::uint8_t* bytes, std::size_t size, std::uint64_t& payloadLength) {
  if (size < 2) return 0;
  const std::uint8_t code = bytes[1] & 0x7F;
  const std::size_t extension = code == 126 ? 2 : code == 127 ? 8 : 0;
  const std::size_t header = 2 + extension + ((bytes[1] & 0x80) ? 4 : 0);
  if (size < header) return 0;
  payloadLength = code;
  if (extension != 0) {
    payloadLength = 0;
    for (std::size_t i = 0; i < extension; ++i) payloadLength = (payloadLength << 8) | bytes[2 + i];
  }
  if (payloadLength > size - header) return 0;
  return header + static_cast<std::size_t>(payloadLength);
}

bool throwsRuntimeError(const Bytes& bytes) {
  try {
    parseFrame(bytes);
  } catch (const std::runtime_error&) {
    return true;
  }
  return false;
}

// A server frame must read back as what it carries.
void checkRoundTrip(const std::string& payload, std::uint8_t opcode) {
  const WebSocketFrame back = parseFrame(createFrame(payload, opcode));
  check(back.fin && back.opcode == opcode && !back.masked);
  check(back.payloadLength == payload.size());
  check(std::string(back.payload.begin(), back.payload.end()) == payload);
}

bool isControl(std::uint8_t opcode) {
  return opcode == kOpClose || opcode == kOpPing || opcode == kOpPong;
}

// Section 7.4 with the registry's later codes: what a close frame may carry.
bool closeCodeAllowed(std::uint16_t code) {
  if (code >= 3000 && code <= 4999) return true;
  switch (code) {
    case 1000: case 1001: case 1002: case 1003:
    case 1007: case 1008: case 1009: case 1010: case 1011: case 1012: case 1013: case 1014:
      return true;
    default:
      return false;
  }
}

std::uint16_t codeOf(const std::string& payload) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(payload[0]) << 8 |
                                    static_cast<std::uint8_t>(payload[1]));
}

// Whether a client's frame must fail the connection: reserved bits or
// opcodes, a control frame fragmented, over 125 bytes or with a bad close
// payload, data out of order.
bool mustFail(const WebSocketFrame& frame, const std::string& payload, bool messageInProgress) {
  if (frame.rsv != 0) return true;
  if (isControl(frame.opcode)) {
    if (!frame.fin || payload.size() > 125) return true;
    if (frame.opcode != kOpClose || payload.empty()) return false;
    return payload.size() == 1 || !closeCodeAllowed(codeOf(payload));
  }
  if (frame.opcode == kOpContinuation) return !messageInProgress;
  if (frame.opcode == kOpText || frame.opcode == kOpBinary) return messageInProgress;
  return true;  // reserved opcode
}

// A control frame the server would send, checked on its encoded bytes.
void checkServerControl(std::uint8_t opcode, const std::string& payload) {
  check(isControl(opcode));
  const Bytes wire = createFrame(payload, opcode);
  check(wire.size() >= 2 && wire[0] == (0x80 | opcode));  // FIN, no RSV bits
  check((wire[1] & 0x80) == 0 && (wire[1] & 0x7F) <= 125 && wire.size() == 2 + payload.size());
  if (opcode == kOpClose && !payload.empty())
    check(payload.size() >= 2 && closeCodeAllowed(codeOf(payload)));
  check(isValidServerControl(opcode, payload));  // the server's last guard lets it out
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::silenceLogger();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t limit = std::size_t{16} << (data[0] % 9);
  const std::uint8_t* end = data + size;

  MessageAssembly assembly;
  std::string sent;  // what the client sent of the text message in progress
  bool sendingText = false;
  bool sending = false;  // a data message has begun and not yet ended
  // Pings fall due on a clock that moves a millisecond a frame.
  PingSchedule::Clock::time_point now{};
  PingSchedule pings(std::chrono::milliseconds(2), std::chrono::milliseconds(3), now);
  for (const std::uint8_t* at = data + 1; at < end;) {
    std::uint64_t declared = 0;
    const std::size_t left = static_cast<std::size_t>(end - at);
    const std::size_t whole = frameSize(at, left, declared);
    if (whole == 0) {
      // The server would wait for the rest of this frame.
      check(throwsRuntimeError(Bytes(at, end)));
      break;
    }
    if (declared > limit) {  // refused before anything is allocated
      checkServerControl(kOpClose, closePayload(kCloseMessageTooBig));
      break;
    }
    check(throwsRuntimeError(Bytes(at, at + (whole - 1))));

    // Bytes after the frame (a few of the next one) are no part of it.
    const WebSocketFrame frame = parseFrame(Bytes(at, at + std::min(left, whole + 4)));
    check(frame.payload.size() == frame.payloadLength && frame.payloadLength == declared);
    check(frame.rsv == (at[0] & 0x70));
    at += whole;

    const std::string payload(frame.payload.begin(), frame.payload.end());
    checkRoundTrip(payload, frame.opcode);
    now += std::chrono::milliseconds(1);
    pings.heard(frame, now);
    if (pings.check(now) == PingSchedule::Due::kPing) checkServerControl(kOpPing, pings.pingPayload());

    const FrameFault fault = checkClientFrame(frame, assembly.inProgress());
    check(static_cast<bool>(fault) == mustFail(frame, payload, sending));
    if (fault) {  // the server fails the connection
      check(fault.closeCode == kCloseProtocolError && !fault.rule.empty());
      checkServerControl(kOpClose, closePayload(fault.closeCode));
      break;
    }
    if (frame.opcode == kOpPing) {
      checkServerControl(kOpPong, payload);
      continue;
    }
    if (frame.opcode == kOpClose) {  // answered, then the connection ends
      const std::string answer = closeAnswer(frame);
      check(answer == payload.substr(0, 2));
      checkServerControl(kOpClose, answer);
      break;
    }
    if (frame.opcode == kOpPong) continue;

    if (frame.opcode != kOpContinuation) {
      sending = true;
      sendingText = frame.opcode == kOpText;
      sent.clear();
    }
    if (sendingText) sent += payload;
    std::string message;
    const MessageAssembly::Step step = assembly.add(frame, limit, message);
    const bool tooBig = sendingText && sent.size() > limit;
    check((step == MessageAssembly::Step::kTooBig) == tooBig);
    if (tooBig) {
      checkServerControl(kOpClose, closePayload(kCloseMessageTooBig));
      break;
    }
    const bool complete = sendingText && frame.fin;
    check((step == MessageAssembly::Step::kTextMessage) == complete);
    if (complete) check(message == sent && message.size() <= limit);
    if (frame.fin) sending = sendingText = false;
    check(assembly.inProgress() == sending);
  }
  return 0;
}
