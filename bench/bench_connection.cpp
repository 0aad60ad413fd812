/*
 * A blocking WebSocket client on the loopback address. open connects and, unless raw TCP is asked
 * for, sends a fixed upgrade request, waits for the 101 answer and discards the server's first
 * message. receive appends one read to inbound_, and nextMessage cuts whole frames out of it from
 * consumed_ onward, compacting the buffer once no whole frame is left. awaitMessage alternates
 * these two calls under one deadline. closed_ is set by a failed read or a close frame, and it
 * ends any further waiting.
 */
#include "bench_connection.h"

#include <chrono>
#include <cstdint>

namespace {

using Clock = std::chrono::steady_clock;

std::uint32_t loopbackAddress() {
  std::uint32_t address = 0;
  platform::parseIPv4("127.0.0.1", address);
  return address;
}

// A client frame: FIN, text, masked with the all-zero key, which leaves the
// payload as it is while the server still unmasks every byte.
std::string maskedTextFrame(const std::string& payload) {
  std::string frame;
  // 0x81 is the FIN bit (0x80) together with text opcode 1.
  frame += static_cast<char>(0x81);
  const std::uint64_t length = payload.size();
  // Examples: a 5-byte payload gives the single byte 0x85, 300 bytes give 0xFE then 0x01 0x2C, and
  // 70000 bytes give 0xFF then eight big-endian length bytes.
  if (length < 126) {
    frame += static_cast<char>(0x80 | length);
  } else if (length < 65536) {
    frame += static_cast<char>(0x80 | 126);
    frame += static_cast<char>(length >> 8);
    frame += static_cast<char>(length & 0xFF);
  } else {
    frame += static_cast<char>(0x80 | 127);
    for (int shift = 56; shift >= 0; shift -= 8) frame += static_cast<char>((length >> shift) & 0xFF);
  }
  // The four mask-key bytes sit between the length and the payload, as the frame layout requires.
  frame.append(4, '\0');
  return frame + payload;
}

// sendSome may take only part of the buffer, so the loop resumes at the offset. A zero or negative
// result gives up with the rest unsent.
bool sendEverything(platform::SocketHandle socket, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    long result = platform::sendSome(socket, bytes.data() + sent, bytes.size() - sent);
    if (result <= 0) return false;
    sent += static_cast<std::size_t>(result);
  }
  return true;
}

// Clamps at zero, so a passed deadline turns into a zero-length wait rather than a negative
// timeout.
int millisecondsUntil(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

// On failure socket_ may still hold a created handle; close() or the destructor releases it.
bool BenchConnection::open(int port, Opening opening, std::string& error) {
  socket_ = platform::tcpSocket();
  if (socket_ == platform::kInvalidSocket ||
      !platform::connectIPv4(socket_, loopbackAddress(), static_cast<std::uint16_t>(port))) {
    error = "connect failed: " + platform::lastSocketErrorText();
    return false;
  }
  if (opening == Opening::kRawTcp) return true;
  if (!upgrade(error)) return false;
  std::string first;
  if (!awaitMessage(first, 5000)) {
    error = "no welcome";
    return false;
  }
  return true;
}

bool BenchConnection::upgrade(std::string& error) {
  const std::string request =
      "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
  if (!sendEverything(socket_, request)) {
    error = "handshake send failed";
    return false;
  }
  auto deadline = Clock::now() + std::chrono::seconds(5);
  std::size_t end;
  // Reads until the blank line that ends the headers is buffered. Every wait uses only what is
  // left of the 5-second deadline, so a silent server fails after about 5 s in total.
  while ((end = inbound_.find("\r\n\r\n")) == std::string::npos) {
    if (platform::waitReadable(socket_, millisecondsUntil(deadline)) <= 0 || !receive()) {
      error = "no handshake answer";
      return false;
    }
  }
  // Success is decided only by the first 12 characters of the status line.
  if (inbound_.compare(0, 12, "HTTP/1.1 101") != 0) {
    error = "refused: " + inbound_.substr(0, inbound_.find("\r\n"));
    return false;
  }
  // Only the header is erased, so frame bytes that came in the same read stay for nextMessage.
  inbound_.erase(0, end + 4);
  return true;
}

void BenchConnection::close() {
  // Resetting to kInvalidSocket makes any later call, the destructor's included, do nothing.
  if (socket_ != platform::kInvalidSocket) platform::closeSocketHandle(socket_);
  socket_ = platform::kInvalidSocket;
}

bool BenchConnection::sendText(const std::string& text) {
  return sendEverything(socket_, maskedTextFrame(text));
}

bool BenchConnection::receive() {
  // One call reads at most 64 KiB, so a larger message needs several receive calls before
  // nextMessage returns it.
  char buffer[65536];
  long result = platform::receiveSome(socket_, buffer, sizeof(buffer));
  // A closed peer (0) and an error both set closed_.
  if (result <= 0) {
    closed_ = true;
    return false;
  }
  inbound_.append(buffer, static_cast<std::size_t>(result));
  return true;
}

bool BenchConnection::nextMessage(std::string& payload) {
  for (;;) {
    const std::size_t available = inbound_.size() - consumed_;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(inbound_.data() + consumed_);
    if (available < 2) break;
    std::size_t header = 2;
    std::uint64_t length = bytes[1] & 0x7F;
    // A 7-bit length of 126 means a 2-byte extended length follows, and 127 means 8 bytes. For
    // example, second byte 0x7E with no mask bit gives a 4-byte header.
    const int extension = length == 126 ? 2 : length == 127 ? 8 : 0;
    const bool masked = (bytes[1] & 0x80) != 0;
    // A masked frame adds four key bytes to the header, but its payload is copied as received,
    // without unmasking.
    header += extension + (masked ? 4 : 0);
    if (available < header) break;
    if (extension > 0) {
      length = 0;
      for (int i = 0; i < extension; ++i) length = (length << 8) | bytes[2 + i];
    }
    // An incomplete payload breaks out and waits for more bytes.
    if (available - header < length) break;
    const std::uint8_t opcode = bytes[0] & 0x0F;
    const std::size_t start = consumed_ + header;
    // consumed_ moves past every whole frame before its opcode is checked, so skipped control
    // frames are consumed too.
    consumed_ = start + length;
    // After a close frame, parsing stops, and later bytes in the buffer are not examined on this
    // call.
    if (opcode == 0x8) {
      closed_ = true;
      break;
    }
    // Pings, pongs, binary and continuation frames are dropped without any answer.
    if (opcode != 0x1) continue;
    // A masked frame is the echo floor returning ours: its key is all zero.
    payload.assign(inbound_, start, length);
    return true;
  }
  // Keep only the unread tail, so the buffer does not grow with the run.
  inbound_.erase(0, consumed_);
  consumed_ = 0;
  return false;
}

bool BenchConnection::awaitMessage(std::string& payload, int timeoutMs) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  // Buffered messages are returned first; the socket is read only when none is whole.
  while (!nextMessage(payload)) {
    // closed_ is checked first, so a close frame or an earlier failure returns at once without
    // waiting.
    if (closed_ || platform::waitReadable(socket_, millisecondsUntil(deadline)) <= 0 || !receive()) {
      return false;
    }
  }
  return true;
}

// Binding port 0 lets the system choose a port. The socket is then closed, so the port is free
// only at that moment.
int freeLoopbackPort() {
  platform::SocketHandle socket = platform::tcpSocket();
  int port = 0;
  if (socket != platform::kInvalidSocket) {
    if (platform::bindIPv4(socket, loopbackAddress(), 0)) port = platform::localPort(socket);
    platform::closeSocketHandle(socket);
  }
  return port > 0 ? port : 0;
}
