// The bytes a client sends after the handshake, read as the server reads
// them: frame after frame, data frames reassembled up to a limit. The first
// input byte picks the limit (16 to 4096 bytes), so small inputs reach it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "fuzz_support.h"
#include "log/logger.h"
#include "net/frame.h"
#include "net/message_assembly.h"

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
  for (const std::uint8_t* at = data + 1; at < end;) {
    std::uint64_t declared = 0;
    const std::size_t left = static_cast<std::size_t>(end - at);
    const std::size_t whole = frameSize(at, left, declared);
    if (whole == 0) {
      // The server would wait for the rest of this frame.
      check(throwsRuntimeError(Bytes(at, end)));
      break;
    }
    if (declared > limit) break;  // refused before anything is allocated (1009)
    check(throwsRuntimeError(Bytes(at, at + (whole - 1))));

    // Bytes after the frame (a few of the next one) are no part of it.
    const WebSocketFrame frame = parseFrame(Bytes(at, at + std::min(left, whole + 4)));
    check(frame.payload.size() == frame.payloadLength && frame.payloadLength == declared);
    at += whole;

    const std::string payload(frame.payload.begin(), frame.payload.end());
    checkRoundTrip(payload, frame.opcode);
    if (frame.opcode != kOpText && frame.opcode != kOpBinary && frame.opcode != kOpContinuation)
      continue;  // control and reserved frames never reach the assembly

    if (frame.opcode != kOpContinuation) {
      sending = true;
      sendingText = frame.opcode == kOpText;
      sent = payload;
    } else if (sendingText) {
      sent += payload;
    }
    std::string message;
    const MessageAssembly::Step step = assembly.add(frame, limit, message);
    const bool tooBig = sendingText && sent.size() > limit;
    check((step == MessageAssembly::Step::kTooBig) == tooBig);
    if (tooBig) break;  // the server closes the connection
    const bool complete = sendingText && frame.fin;
    check((step == MessageAssembly::Step::kTextMessage) == complete);
    if (complete) check(message == sent && message.size() <= limit);
    if (frame.fin) sending = sendingText = false;
    check(assembly.inProgress() == sending);
  }
  return 0;
}
