// What the real gateway does with each kind of frame on the wire: the frames
// RFC 6455 forbids fail the connection with close 1002, valid close codes
// are echoed, the old leniencies hold; and only the answer to its own ping
// keeps a silent client's place.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "support/process_harness.h"
#include "support/page_client.h"
#include "support/ws_client.h"

namespace {

using testsupport::RunningGateway;
using testsupport::WsClient;
using testsupport::beepAnswered;
using testsupport::has;
using testsupport::openPage;

// WebSocket opcodes as RFC 6455 numbers them; 0 is continuation.
constexpr std::uint8_t kText = 1, kBinary = 2, kClose = 8, kPing = 9, kPong = 10;

// Steps one byte past each match, so overlapping occurrences are counted too.
std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

std::string frame(std::uint8_t opcode, const std::string& payload, bool fin = true) {
  return WsClient::encodeFrame(opcode, payload, fin);
}

// A frame whose first byte (FIN, RSV1-3, opcode) is `firstByte` as given.
std::string rawFrame(std::uint8_t firstByte, const std::string& payload) {
  // Encodes the frame with opcode 0, then overwrites the whole first byte, so any FIN, RSV and
  // opcode bits can be set; for example, 0xC1 is FIN, RSV1 and text.
  std::string bytes = frame(0, payload);
  bytes[0] = static_cast<char>(firstByte);
  return bytes;
}

// Big-endian two-byte close code as a close payload begins; for example, 1002 gives bytes 0x03
// 0xEA.
std::string status(std::uint16_t code) {
  return std::string{static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
}

TEST(Wire, ForbiddenFramesFailWith1002AndValidOnesAreAnsweredByTheBook) {
  RunningGateway gateway;
  ASSERT_TRUE(gateway.listening()) << gateway.process().output();

  // Each case's frames are followed by this request: a gateway that read on
  // past a broken rule answers it instead of closing.
  const std::string request = frame(kText, R"({"_act":"beep","_tflag":9})");
  // Marker of the reply to `request`; a case whose first frame back already carries it needs no
  // second read.
  const std::string answered = "\"_tflag\":9";
  const std::string failed = status(1002);
  struct Case {
    const char* what;
    std::string sent;
    std::uint8_t opcode;  // of the gateway's first frame back
    std::string payload;  // that frame's payload (of a text: a part of it)
  };
  // 125 bytes is the largest control payload allowed, so 126 fails; close codes must be 1000 to
  // 1003, 1007 to 1014, or 3000 to 4999, and a 1-byte close body is invalid.
  const Case cases[] = {
      {"ping of 125 bytes", frame(kPing, std::string(125, 'p')), kPong, std::string(125, 'p')},
      {"ping of 126 bytes", frame(kPing, std::string(126, 'p')), kClose, failed},
      {"ping of 60,000 bytes", frame(kPing, std::string(60000, 'p')), kClose, failed},
      {"pong of 126 bytes", frame(kPong, std::string(126, 'p')), kClose, failed},
      {"close 1000 with a reason", frame(kClose, status(1000) + "bye"), kClose, status(1000)},
      {"close 1001", frame(kClose, status(1001)), kClose, status(1001)},
      {"close 1014", frame(kClose, status(1014)), kClose, status(1014)},
      {"close 3000", frame(kClose, status(3000)), kClose, status(3000)},
      {"close 4999", frame(kClose, status(4999)), kClose, status(4999)},
      {"close without a code", frame(kClose, ""), kClose, ""},
      {"close of 1 byte", frame(kClose, "\x03"), kClose, failed},
      {"close 0", frame(kClose, status(0)), kClose, failed},
      {"close 999", frame(kClose, status(999)), kClose, failed},
      {"close 1004", frame(kClose, status(1004)), kClose, failed},
      {"close 1005", frame(kClose, status(1005)), kClose, failed},
      {"close 1006", frame(kClose, status(1006)), kClose, failed},
      {"close 1015", frame(kClose, status(1015)), kClose, failed},
      {"close 1016", frame(kClose, status(1016)), kClose, failed},
      {"close 2999", frame(kClose, status(2999)), kClose, failed},
      {"close 5000", frame(kClose, status(5000)), kClose, failed},
      {"close 65535", frame(kClose, status(65535)), kClose, failed},
      {"close of 126 bytes", frame(kClose, status(1000) + std::string(124, 'r')), kClose, failed},
      {"text while a fragmented text is in progress",
       frame(kText, R"({"_act":"beep",)", false), kClose, failed},
      {"binary while a fragmented text is in progress",
       frame(kText, R"({"_act":)", false) + frame(kBinary, "b"), kClose, failed},
      {"continuation with no message in progress", frame(0, "stray"), kClose, failed},
      {"RSV1 on a text frame", rawFrame(0xC1, R"({"_act":"beep"})"), kClose, failed},
      {"RSV2 on a text frame", rawFrame(0xA1, R"({"_act":"beep"})"), kClose, failed},
      {"RSV3 on a ping", rawFrame(0x99, "p"), kClose, failed},
      {"opcode 3", rawFrame(0x83, "x"), kClose, failed},
      {"opcode 7", rawFrame(0x87, "x"), kClose, failed},
      {"opcode 0xB", rawFrame(0x8B, "x"), kClose, failed},
      {"opcode 0xF", rawFrame(0x8F, "x"), kClose, failed},
      {"fragmented ping", frame(kPing, "p", false), kClose, failed},
      {"fragmented close", frame(kClose, status(1000), false), kClose, failed},
      // The leniencies callers rely on.
      {"unmasked text",
       WsClient::encodeFrame(kText, R"({"_act":"beep","_tflag":5})", true, false), kText,
       "\"_tflag\":5"},
      {"binary frame", frame(kBinary, "\x01\x02"), kText, answered},
      {"fragments of binary", frame(kBinary, "a", false) + frame(0, "b"), kText, answered},
      {"invalid UTF-8 in a text", frame(kText, "{\"_act\":\"beep\",\"_tflag\":\"\xFF\"}"), kText,
       "\"_tflag\":\"\xEF\xBF\xBD\""},
      {"unsolicited pong", frame(kPong, "hello"), kText, answered},
  };
  // Counts the cases expected to end with 1002, to match one protocol warning line per such case.
  std::size_t failures = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WsClient client;
    // A fresh connection for each case, since every failing case closes its connection.
    ASSERT_TRUE(openPage(client, gateway.port()));
    // The case's frames and the request go out in one write, so the request is already waiting
    // when the gateway meets the broken frame.
    ASSERT_TRUE(client.sendRaw(c.sent + request));
    WsClient::Frame back;
    ASSERT_TRUE(client.receiveFrame(back));
    EXPECT_EQ(back.opcode, c.opcode);
    EXPECT_TRUE(back.fin);
    // A text reply carries the whole JSON reply, so only the expected piece is looked for.
    if (c.opcode == kText) {
      EXPECT_TRUE(has(back.payload, c.payload)) << back.payload;
    } else {
      EXPECT_EQ(back.payload, c.payload);
    }
    std::string reply;
    // A close ends the connection; for a pong or an unanswered marker, the request's reply must
    // still arrive after the first frame.
    if (c.opcode == kClose) {
      EXPECT_TRUE(client.waitForDisconnect());
    } else if (c.payload != answered) {  // still served: the request is answered too
      EXPECT_TRUE(client.receiveText(reply) && has(reply, answered)) << reply;
    }
    if (c.opcode == kClose && c.payload == failed) ++failures;
  }

  EXPECT_EQ(gateway.stop(), 0);
  const std::string out = gateway.process().output();
  // Each case that failed with 1002 must have logged exactly one warning, and no other case any.
  EXPECT_EQ(count(out, "[WARNING] Frame from client "), failures) << out;
  EXPECT_TRUE(has(out, " breaks the protocol: control frame of 126 bytes (at most 125), "
                       "closing the connection with 1002\n"))
      << out;
  EXPECT_TRUE(has(out, " breaks the protocol: invalid close code 1005, closing the connection "
                       "with 1002\n"))
      << out;
}

TEST(Wire, OnlyThePongOfItsOwnPingKeepsASilentClientsPlace) {
  // With one-second ping and pong timeouts, a client that misses a ping is dropped within seconds.
  RunningGateway gateway("[websocket]\nping_interval = 1\npong_timeout = 1\n");
  ASSERT_TRUE(gateway.listening()) << gateway.process().output();

  // One client sends unsolicited pongs and pings of its own but never reads;
  // the other sends nothing but the pong of each ping it is sent.
  WsClient chatty, answering;
  ASSERT_TRUE(openPage(chatty, gateway.port()));
  ASSERT_TRUE(openPage(answering, gateway.port()));
  // Log line for a dropped client; it must appear exactly once, for the chatty client only.
  const std::string givenUp = "did not answer a ping within 1 s, closing the connection\n";
  int pingsAnswered = 0;
  bool chattyLetGo = false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  // Stops once the chatty client is dropped and three pings were answered, or after 15 s.
  while (std::chrono::steady_clock::now() < deadline && !(chattyLetGo && pingsAnswered >= 3)) {
    // The chatty client never reads the gateway's pings, so its empty pongs and its own pings
    // never echo a ping the gateway sent.
    chatty.sendFrame(kPong, "");
    chatty.sendFrame(kPing, "still here");
    WsClient::Frame ping;
    // Waits up to 200 ms for a frame so that the chatty client keeps sending each pass.
    if (answering.receiveFrame(ping, 200) && ping.opcode == kPing) {
      // Echoing the ping's payload makes this the answer to the gateway's own ping.
      ASSERT_TRUE(answering.sendFrame(kPong, ping.payload));
      ++pingsAnswered;
    }
    chattyLetGo = has(gateway.process().output(), givenUp);
  }
  EXPECT_TRUE(chattyLetGo) << "a client sending only pongs and pings was kept";
  EXPECT_TRUE(chatty.waitForDisconnect());
  EXPECT_GE(pingsAnswered, 3);
  // The answering client must still be served after the chatty one was dropped.
  EXPECT_TRUE(beepAnswered(answering));
  EXPECT_EQ(gateway.stop(), 0);
  // Exactly one drop, so the answering client was never given up on.
  EXPECT_EQ(count(gateway.process().output(), givenUp), 1u) << gateway.process().output();
}

}  // namespace
