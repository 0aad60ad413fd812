/*
 * Implements the test WebSocket client over the platform socket calls. connect opens a loopback
 * TCP socket, and handshake sends the upgrade request, then checks the 101 answer against the
 * accept value derived from a random 16-byte key. Incoming bytes collect in buffer_ through fill,
 * which waits on the socket until a deadline. takeFrame then cuts whole frames off its front, so
 * bytes left after the handshake or after a frame wait for the next read. The constructor and
 * destructor pair network startup and cleanup, and close drops both the socket and any buffered
 * bytes.
 */
#include "support/ws_client.h"

#include <chrono>
#include <random>

#include "net/base64.h"
#include "net/handshake.h"

namespace testsupport {

namespace {

// Steady clock, so deadlines here are not moved by changes to wall-clock time.
long long nowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::string randomBytes(std::size_t count) {
  // One generator per thread, seeded once; it supplies both the handshake key and every masking
  // key, one byte from the low 8 bits of each draw.
  static thread_local std::mt19937 generator{std::random_device{}()};
  std::string bytes(count, '\0');
  for (char& c : bytes) c = static_cast<char>(generator() & 0xFF);
  return bytes;
}

}  // namespace

WsClient::WsClient() { platform::networkStartup(); }

WsClient::~WsClient() {
  close();
  platform::networkCleanup();
}

bool WsClient::connect(int port) {
  // Closing first means a second connect drops the earlier socket and any bytes left in buffer_.
  close();
  std::uint32_t loopback = 0;
  platform::parseIPv4("127.0.0.1", loopback);
  socket_ = platform::tcpSocket();
  if (socket_ == platform::kInvalidSocket) return false;
  if (!platform::connectIPv4(socket_, loopback, static_cast<std::uint16_t>(port))) {
    close();
    return false;
  }
  return true;
}

bool WsClient::handshake(int timeoutMs, const std::string& extraFields) {
  // The same key is used below to compute the accept value the answer must carry.
  std::string key = base64Encode(randomBytes(16));
  if (!sendRaw(upgradeRequest(key, extraFields))) return false;
  long long deadline = nowMs() + timeoutMs;
  std::string::size_type end;
  while ((end = buffer_.find("\r\n\r\n")) == std::string::npos) {
    if (!fill(deadline)) return false;
  }
  // The header is taken through its CRLFCRLF; a frame sent right after the answer stays in buffer_
  // for receiveFrame.
  response_ = buffer_.substr(0, end + 4);
  buffer_.erase(0, end + 4);
  // rfind at position 0 tests that the status line starts the answer; the accept field must match
  // exactly, with this case and spacing.
  return response_.rfind("HTTP/1.1 101 ", 0) == 0 &&
         response_.find("Sec-WebSocket-Accept: " + computeAcceptKey(key) + "\r\n") !=
             std::string::npos;
}

bool WsClient::sendRaw(const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    long result = platform::sendSome(socket_, bytes.data() + sent, bytes.size() - sent);
    // Partial writes resume from `sent`; zero or an error ends with false.
    if (result <= 0) return false;
    sent += static_cast<std::size_t>(result);
  }
  return true;
}

bool WsClient::sendFrame(std::uint8_t opcode, const std::string& payload, bool fin) {
  return sendRaw(encodeFrame(opcode, payload, fin));
}

bool WsClient::sendClose(std::uint16_t status) {
  // The status goes big-endian, so 1000 becomes 0x03 0xE8.
  return sendFrame(8,
                   std::string{static_cast<char>(status >> 8), static_cast<char>(status & 0xFF)});
}

bool WsClient::receiveFrame(Frame& frame, int timeoutMs) {
  long long deadline = nowMs() + timeoutMs;
  // A whole frame already in buffer_ is returned without waiting.
  while (!takeFrame(frame)) {
    if (!fill(deadline)) return false;
  }
  return true;
}

bool WsClient::receiveText(std::string& text, int timeoutMs) {
  long long deadline = nowMs() + timeoutMs;
  Frame frame;
  do {
    // The remaining time is recomputed each pass, so skipped frames share one deadline; at zero,
    // only an already buffered frame can still be returned.
    long long left = deadline - nowMs();
    if (!receiveFrame(frame, static_cast<int>(left > 0 ? left : 0))) return false;
  } while (frame.opcode != 1);
  text = frame.payload;
  return true;
}

bool WsClient::waitForDisconnect(int timeoutMs) {
  long long deadline = nowMs() + timeoutMs;
  char chunk[4096];
  while (nowMs() < deadline) {
    int ready = platform::waitReadable(socket_, static_cast<int>(deadline - nowMs()));
    // A wait error, a closed read or a read error all count as disconnected; data that arrives is
    // discarded.
    if (ready < 0) return true;
    if (ready == 0) continue;
    long result = platform::receiveSome(socket_, chunk, sizeof(chunk));
    if (result <= 0 && result != platform::kWouldBlock) return true;
  }
  return false;
}

void WsClient::close() {
  if (socket_ != platform::kInvalidSocket) platform::closeSocketHandle(socket_);
  socket_ = platform::kInvalidSocket;
  buffer_.clear();
}

std::string WsClient::encodeFrame(std::uint8_t opcode, const std::string& payload, bool fin,
                                  bool masked) {
  std::string frame;
  frame += static_cast<char>((fin ? 0x80 : 0x00) | opcode);
  char maskBit = masked ? static_cast<char>(0x80) : 0;
  std::uint64_t n = payload.size();
  // Lengths up to 125 fit the seven bits; 126 marks a 16-bit length and 127 a 64-bit one, both
  // big-endian. For example, 300 gives 126, 0x01, 0x2C.
  if (n <= 125) {
    frame += static_cast<char>(maskBit | static_cast<char>(n));
  } else if (n <= 65535) {
    frame += static_cast<char>(maskBit | 126);
    frame += static_cast<char>(n >> 8);
    frame += static_cast<char>(n & 0xFF);
  } else {
    frame += static_cast<char>(maskBit | 127);
    for (int shift = 56; shift >= 0; shift -= 8) frame += static_cast<char>((n >> shift) & 0xFF);
  }
  if (!masked) return frame + payload;
  std::string key = randomBytes(4);
  frame += key;
  // Payload byte i is XORed with key byte i % 4, and the key is sent after the length.
  for (std::size_t i = 0; i < payload.size(); ++i)
    frame += static_cast<char>(payload[i] ^ key[i % 4]);
  return frame;
}

std::string WsClient::upgradeRequest(const std::string& key, const std::string& extraFields) {
  // A Host field is recognised only at the start of a line, case-sensitively.
  bool hostGiven =
      extraFields.rfind("Host:", 0) == 0 || extraFields.find("\r\nHost:") != std::string::npos;
  return "GET / HTTP/1.1\r\n" + std::string(hostGiven ? "" : "Host: 127.0.0.1\r\n") +
         "Upgrade: websocket\r\n"
         "Connection: Upgrade\r\n"
         "Sec-WebSocket-Key: " +
         key +
         "\r\n"
         "Sec-WebSocket-Version: 13\r\n" +
         extraFields + "\r\n";
}

bool WsClient::fill(long long deadlineMs) {
  char chunk[65536];
  for (;;) {
    long long left = deadlineMs - nowMs();
    // The deadline is checked before every wait, so a passed deadline fails at once.
    if (left <= 0) return false;
    int ready = platform::waitReadable(socket_, static_cast<int>(left));
    if (ready < 0) return false;
    if (ready == 0) continue;
    long result = platform::receiveSome(socket_, chunk, sizeof(chunk));
    // It returns after the first read with data; callers loop until they have enough.
    if (result > 0) {
      buffer_.append(chunk, static_cast<std::size_t>(result));
      return true;
    }
    if (result != platform::kWouldBlock) return false;
  }
}

bool WsClient::takeFrame(Frame& frame) {
  auto byte = [this](std::size_t i) { return static_cast<std::uint8_t>(buffer_[i]); };
  if (buffer_.size() < 2) return false;
  std::size_t header = 2;
  std::uint64_t length = byte(1) & 0x7F;
  // For example, bytes 0x7E 0x01 0x00 give a length of 256 and a 4-byte header.
  if (length >= 126) {
    std::size_t extension = length == 126 ? 2 : 8;
    if (buffer_.size() < 2 + extension) return false;
    length = 0;
    for (std::size_t i = 0; i < extension; ++i) length = (length << 8) | byte(2 + i);
    header += extension;
  }
  bool masked = (byte(1) & 0x80) != 0;  // servers do not mask; read it anyway
  std::size_t keyAt = header;
  if (masked) header += 4;
  // Subtracting instead of adding keeps a huge 64-bit length from wrapping; an incomplete frame
  // leaves buffer_ untouched.
  if (buffer_.size() < header || buffer_.size() - header < length) return false;
  frame.fin = (byte(0) & 0x80) != 0;
  frame.opcode = byte(0) & 0x0F;
  frame.payload = buffer_.substr(header, static_cast<std::size_t>(length));
  if (masked) {
    for (std::size_t i = 0; i < frame.payload.size(); ++i)
      frame.payload[i] ^= buffer_[keyAt + i % 4];
  }
  // Removing the consumed bytes makes the next call start at the next frame.
  buffer_.erase(0, header + static_cast<std::size_t>(length));
  return true;
}

}  // namespace testsupport
