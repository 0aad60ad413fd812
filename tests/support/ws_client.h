// A small WebSocket client for tests, written over the platform's sockets:
// it connects to 127.0.0.1, upgrades, sends masked frames (whole or in
// pieces) and reads the server's frames. Every wait has a deadline, so a
// test that goes wrong fails instead of hanging.
//
//   testsupport::WsClient client;
//   ASSERT_TRUE(client.open(port));
//   ASSERT_TRUE(client.sendText("{\"_act\":\"beep\"}"));
//   std::string reply;
//   ASSERT_TRUE(client.receiveText(reply));
#pragma once

#include <cstdint>
#include <string>

#include "platform/socket.h"

namespace testsupport {

constexpr int kDefaultWaitMs = 5000;

class WsClient {
 public:
  struct Frame {
    bool fin = false;
    std::uint8_t opcode = 0;
    std::string payload;
  };

  WsClient();
  ~WsClient();
  WsClient(const WsClient&) = delete;
  WsClient& operator=(const WsClient&) = delete;

  // TCP connection to 127.0.0.1:port, nothing sent.
  bool connect(int port);
  // Sends a browser-style upgrade request (plus `extraFields`, each line
  // ending in CRLF, such as "Origin: https://a.example\r\n"; a Host field
  // there replaces "Host: 127.0.0.1") and reads the answer up to its blank
  // line. True for "HTTP/1.1 101" with the right accept value.
  bool handshake(int timeoutMs = kDefaultWaitMs, const std::string& extraFields = "");
  bool open(int port) { return connect(port) && handshake(); }
  // The server's answer to the last handshake, up to its blank line.
  const std::string& handshakeResponse() const { return response_; }

  bool sendRaw(const std::string& bytes);
  // A masked frame, as a client must send; `fin` false for a fragment.
  bool sendFrame(std::uint8_t opcode, const std::string& payload, bool fin = true);
  bool sendText(const std::string& text) { return sendFrame(1, text); }
  bool sendClose(std::uint16_t status);

  // The next frame from the server. False on timeout, closed connection or
  // a frame this client cannot read.
  bool receiveFrame(Frame& frame, int timeoutMs = kDefaultWaitMs);
  // The next text message; other frames before it are skipped.
  bool receiveText(std::string& text, int timeoutMs = kDefaultWaitMs);
  // True once the server has closed the connection; frames arriving before
  // are dropped.
  bool waitForDisconnect(int timeoutMs = kDefaultWaitMs);

  void close();
  platform::SocketHandle socket() const { return socket_; }

  // A complete client frame (masked unless `masked` is false).
  static std::string encodeFrame(std::uint8_t opcode, const std::string& payload, bool fin = true,
                                 bool masked = true);
  // A minimal upgrade request carrying `key`.
  static std::string upgradeRequest(const std::string& key, const std::string& extraFields = "");

 private:
  // Reads what has arrived into buffer_, waiting until the deadline
  // (milliseconds on the steady clock). False on timeout or closed.
  bool fill(long long deadlineMs);
  // Takes one whole frame from buffer_ when there is one.
  bool takeFrame(Frame& frame);

  platform::SocketHandle socket_ = platform::kInvalidSocket;
  std::string buffer_;
  std::string response_;
};

}  // namespace testsupport
