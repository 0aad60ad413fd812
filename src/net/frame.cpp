/*
 * Reads one raw WebSocket frame off a stream, decodes such bytes into fields with the payload
 * unmasked, and builds server frames. receiveFrame reads the two fixed header bytes first, because
 * their length code decides how many header bytes follow, then checks the declared length against
 * the limit and the room callback before allocating anything, and grows the buffer chunk by chunk.
 * parseFrame works on the bytes receiveFrame leaves in `frame` and throws when they are short.
 * createFrame always sets FIN and never masks.
 */
#include "net/frame.h"

#include <stdexcept>

namespace {

// Most significant byte first: the bytes 0x01 0x00 give 256.
std::uint64_t readBigEndian(const std::uint8_t* bytes, int count) {
  std::uint64_t value = 0;
  for (int i = 0; i < count; ++i) value = (value << 8) | bytes[i];
  return value;
}

// Payload bytes are read into the frame this many at a time.
constexpr std::size_t kPayloadChunk = 16384;

// Every status not named here, whatever it is, reads as the connection being closed.
FrameRead frameReadFrom(IoStatus status) {
  switch (status) {
    case IoStatus::kStopped: return FrameRead::kStopped;
    case IoStatus::kTimedOut: return FrameRead::kTimedOut;
    default: return FrameRead::kClosed;
  }
}

}  // namespace

FrameRead receiveFrame(InboundStream& stream, std::uint64_t maxPayload,
                       const std::atomic<bool>& running, Deadline deadline, Bytes& frame,
                       const PayloadRoom& roomFor) {
  // Longest header: 2 fixed bytes, 8 of extended length, 4 of key.
  std::uint8_t header[14];
  IoStatus status = receiveExactly(stream, header, 2, running, deadline);
  if (status != IoStatus::kDone) return frameReadFrom(status);

  bool masked = (header[1] & 0x80) != 0;
  std::uint8_t code = header[1] & 0x7F;
  // Codes 0 to 125 are the length itself; 126 means a 16-bit length follows, 127 a 64-bit one. A
  // masked frame with code 126 has 2 + 2 + 4 = 8 header bytes.
  std::size_t extension = code == 126 ? 2 : code == 127 ? 8 : 0;
  std::size_t headerSize = 2 + extension + (masked ? 4 : 0);
  status = receiveExactly(stream, header + 2, headerSize - 2, running, deadline);
  if (status != IoStatus::kDone) return frameReadFrom(status);

  std::uint64_t length =
      extension == 0 ? code : readBigEndian(header + 2, static_cast<int>(extension));
  // Checked before the payload buffer exists, so a frame declaring billions of bytes is refused
  // with no allocation.
  if (length > maxPayload) return FrameRead::kTooLarge;
  if (roomFor && !roomFor(length)) return FrameRead::kNoRoom;

  frame.assign(header, header + headerSize);
  std::size_t left = static_cast<std::size_t>(length);
  // Each resize reserves at most one chunk ahead of the bytes actually received, so a peer that
  // stalls mid-payload holds only what it sent plus 16384 bytes.
  while (left > 0) {
    std::size_t chunk = left < kPayloadChunk ? left : kPayloadChunk;
    std::size_t at = frame.size();
    frame.resize(at + chunk);
    status = receiveExactly(stream, frame.data() + at, chunk, running, deadline);
    // On failure `frame` keeps the header and whatever part of the payload arrived.
    if (status != IoStatus::kDone) return frameReadFrom(status);
    left -= chunk;
  }
  return FrameRead::kFrame;
}

WebSocketFrame parseFrame(const Bytes& bytes) {
  if (bytes.size() < 2) throw std::runtime_error("Invalid frame: too short");
  WebSocketFrame frame;
  frame.fin = (bytes[0] & 0x80) != 0;
  frame.rsv = bytes[0] & 0x70;
  frame.opcode = bytes[0] & 0x0F;
  frame.masked = (bytes[1] & 0x80) != 0;
  std::uint8_t code = bytes[1] & 0x7F;
  std::size_t position = 2;
  if (code == 126 || code == 127) {
    std::size_t extension = code == 126 ? 2 : 8;
    if (bytes.size() < position + extension)
      throw std::runtime_error("Invalid frame: incomplete extended length");
    // Read from offset 2, where the extended length always starts.
    frame.payloadLength = readBigEndian(bytes.data() + 2, static_cast<int>(extension));
    position += extension;
  } else {
    frame.payloadLength = code;
  }

  std::uint8_t key[4] = {0, 0, 0, 0};
  if (frame.masked) {
    if (bytes.size() < position + 4) throw std::runtime_error("Invalid frame: incomplete mask");
    for (int i = 0; i < 4; ++i) key[i] = bytes[position + i];
    frame.maskingKey = static_cast<std::uint32_t>(readBigEndian(key, 4));
    position += 4;
  }

  // Compared against the bytes remaining instead of adding position and length, so a huge declared
  // length cannot wrap the sum and slip through.
  if (frame.payloadLength > bytes.size() - position)
    throw std::runtime_error("Invalid frame: incomplete payload");
  std::size_t length = static_cast<std::size_t>(frame.payloadLength);
  frame.payload.assign(bytes.begin() + position, bytes.begin() + position + length);
  if (frame.masked) {
    // Payload byte i is XORed with key byte i mod 4: byte 5 uses key[1].
    for (std::size_t i = 0; i < length; ++i) frame.payload[i] ^= key[i % 4];
  }
  return frame;
}

Bytes createFrame(const std::string& payload, std::uint8_t opcode) {
  std::size_t n = payload.size();
  Bytes frame;
  // Ten bytes cover the longest unmasked header: 2 fixed plus 8 of length.
  frame.reserve(n + 10);
  frame.push_back(static_cast<std::uint8_t>(0x80 | opcode));
  // A 200-byte text payload takes the middle form: header bytes 0x81 0x7E 0x00 0xC8.
  if (n <= 125) {
    frame.push_back(static_cast<std::uint8_t>(n));
  } else if (n <= 65535) {
    frame.push_back(126);
    frame.push_back(static_cast<std::uint8_t>(n >> 8));
    frame.push_back(static_cast<std::uint8_t>(n));
  } else {
    frame.push_back(127);
    std::uint64_t wide = n;
    for (int shift = 56; shift >= 0; shift -= 8)
      frame.push_back(static_cast<std::uint8_t>(wide >> shift));
  }
  frame.insert(frame.end(), payload.begin(), payload.end());
  return frame;
}
