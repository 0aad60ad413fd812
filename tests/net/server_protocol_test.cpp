// One client at a time over loopback: the handshake, each opcode, the limits
// on frame and message size, and sendToClient.
#include <regex>
#include <string>

#include "net/handshake.h"
#include "server_fixture.h"

namespace {

using testsupport::WsClient;

// Options that differ from the defaults only in maxFrameSize; the 1024-byte tests below show that
// a payload of exactly the limit passes and one byte more is refused.
ServerOptions frameLimit(std::size_t bytes) {
  ServerOptions options;
  options.maxFrameSize = bytes;
  return options;
}

// Builds the two-byte close status, high byte first: 1000 gives bytes 3 and 232, since 1000 >> 8
// is 3 and 1000 & 0xFF is 232.
std::string closeStatus(std::uint16_t status) {
  return std::string{static_cast<char>(status >> 8), static_cast<char>(status & 0xFF)};
}

// The server has to join a request that comes in many small receives. Its answer must match byte
// for byte the response built from the accept value expected for this key, so an extra or
// reordered header fails the test.
TEST_F(ServerTest, HandshakeSplitOverSegmentsIsAnsweredExactly) {
  startServer();
  WsClient client;
  ASSERT_TRUE(client.connect(port));
  const std::string key = "dGhlIHNhbXBsZSBub25jZQ==";
  std::string request = WsClient::upgradeRequest(key);
  // Seven-byte pieces, each sent with its own call; the last piece is shorter when the request
  // length is not a multiple of 7.
  for (std::size_t at = 0; at < request.size(); at += 7) {
    ASSERT_TRUE(client.sendRaw(request.substr(at, 7)));
  }
  const std::string expected = buildHandshakeResponse("s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
  std::string response;
  // Reads until at least the expected length has arrived; extra bytes in the last chunk make the
  // comparison below fail.
  while (response.size() < expected.size()) {
    char chunk[256];
    // 1 means readable; the 5000 ms wait makes a missing answer fail instead of hanging.
    ASSERT_EQ(platform::waitReadable(client.socket(), 5000), 1);
    long n = platform::receiveSome(client.socket(), chunk, sizeof(chunk));
    ASSERT_GT(n, 0);
    response.append(chunk, static_cast<std::size_t>(n));
  }
  EXPECT_EQ(response, expected);

  std::string id = connectedId();
  // Ids have the form client_<digits>_<four digits>, and the first text after the split handshake
  // is recorded under that same id.
  EXPECT_TRUE(std::regex_match(id, std::regex("client_[0-9]+_[0-9]{4}")));
  ASSERT_TRUE(client.sendText("after split handshake"));
  auto messages = waitForMessages(1);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].clientId, id);
  EXPECT_EQ(messages[0].message, "after split handshake");
}

TEST_F(ServerTest, RequestSizeLimitAppliesOnlyWithoutTheBlankLine) {
  startServer();
  // Past 8192 bytes with no blank line: refused without an answer.
  WsClient tooLong;
  ASSERT_TRUE(tooLong.connect(port));
  ASSERT_TRUE(tooLong.sendRaw("GET / HTTP/1.1\r\nX-Pad: " + std::string(9000, 'a') + "\r\n"));
  EXPECT_TRUE(tooLong.waitForDisconnect());
  EXPECT_TRUE(waitUntil([this] { return logHas("[WARNING] WebSocket handshake failed for peer 127.0.0.1: HTTP request too long"); }));

  // A request that passes 8192 bytes in the receive that brings its blank
  // line is still accepted.
  WsClient longButComplete;
  ASSERT_TRUE(longButComplete.connect(port));
  std::string request = WsClient::upgradeRequest("dGhlIHNhbXBsZSBub25jZQ==");
  // Inserts a padding header just before the final "\r\n", making the request 9009 bytes, past
  // 8192. The whole request goes out in a single call, so the blank line can arrive in the receive
  // that crosses the limit.
  request.insert(request.size() - 2, "X-Pad: " + std::string(9000 - request.size(), 'b') + "\r\n");
  ASSERT_TRUE(longButComplete.sendRaw(request));
  // connectedId returns an empty string if no connect event is recorded within 5 s.
  EXPECT_FALSE(connectedId().empty());
}

// The first two cases lack Sec-WebSocket-Key and get 400, version 8 gets 426, and a line that is
// not HTTP gets 400. None of them may reach a handler.
TEST_F(ServerTest, RequestsThatAreNoUpgradeGetAnErrorStatusAndNoHandler) {
  startServer();
  struct Case {
    std::string request;
    std::string statusLine;
  };
  const Case cases[] = {
      {"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n\r\n",
       "HTTP/1.1 400 Bad Request"},
      {"GET / HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
       "Sec-WebSocket-Version: 13\r\n\r\n",
       "HTTP/1.1 400 Bad Request"},
      {"GET / HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
       "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 8\r\n\r\n",
       "HTTP/1.1 426 Upgrade Required"},
      {"NOT HTTP AT ALL\r\n\r\n", "HTTP/1.1 400 Bad Request"},
  };
  for (const Case& c : cases) {
    WsClient client;
    ASSERT_TRUE(client.connect(port));
    ASSERT_TRUE(client.sendRaw(c.request));
    std::string answer;
    char chunk[512];
    // Collects the answer until the server closes (receive gives 0 or less) or 5 s pass with
    // nothing readable.
    while (platform::waitReadable(client.socket(), 5000) == 1) {
      long n = platform::receiveSome(client.socket(), chunk, sizeof(chunk));
      if (n <= 0) break;
      answer.append(chunk, static_cast<std::size_t>(n));
    }
    // rfind starting at position 0 returns 0 only when the answer begins with the status line.
    EXPECT_EQ(answer.rfind(c.statusLine + "\r\n", 0), 0u) << answer;
  }
  // Each failure in one line, with the peer.
  const std::string failed = "[WARNING] WebSocket handshake failed for peer 127.0.0.1: ";
  // Only the first check waits: the failures are logged one after another, so once the first line
  // is in the log the others are checked directly.
  EXPECT_TRUE(waitUntil([&] { return logHas(failed + "WebSocket key not found in request"); }));
  EXPECT_TRUE(logHas(failed + "Unsupported WebSocket version: 8"));
  EXPECT_TRUE(logHas(failed + "Malformed HTTP request"));
  // A timeout of 0 checks the recorded events once, without waiting; no connect, message or
  // disconnect event may exist.
  EXPECT_TRUE(waitForEvents([](const Event&) { return true; }, 1, 0).empty())
      << "no handler may run";
}

// Header names are matched without regard to case. The frame sent in the same call as the request
// must be kept and parsed after the blank line, not dropped with the request.
TEST_F(ServerTest, LowerCaseFieldsAndAFrameInTheRequestsPacketAreRead) {
  startServer();
  WsClient client;
  ASSERT_TRUE(client.connect(port));
  // A proxy's lower-cased names, and a first frame sent with the request.
  std::string request =
      "GET / HTTP/1.1\r\nhost: 127.0.0.1\r\nupgrade: websocket\r\nconnection: upgrade\r\n"
      "sec-websocket-key: dGhlIHNhbXBsZSBub25jZQ==\r\nsec-websocket-version: 13\r\n\r\n";
  ASSERT_TRUE(client.sendRaw(request + WsClient::encodeFrame(kOpText, "early")));
  auto messages = waitForMessages(1);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].message, "early");
}

TEST_F(ServerTest, PingIsAnsweredWithItsPayload) {
  startServer();
  WsClient client;
  ASSERT_TRUE(client.open(port));
  // An empty ping payload must also come back as an empty pong payload.
  for (const std::string payload : {"abc", ""}) {
    ASSERT_TRUE(client.sendFrame(kOpPing, payload));
    WsClient::Frame pong;
    ASSERT_TRUE(client.receiveFrame(pong));
    EXPECT_EQ(pong.opcode, kOpPong);
    EXPECT_TRUE(pong.fin);
    EXPECT_EQ(pong.payload, payload);
  }
}

// Binary and unsolicited pong frames produce no event and no reply. The first text read back is
// therefore the echo of the empty text, not something caused by the binary frame.
TEST_F(ServerTest, BinaryAndPongAreIgnoredAndEmptyTextIsDelivered) {
  startServer();
  WsClient client;
  ASSERT_TRUE(client.open(port));
  ASSERT_TRUE(client.sendFrame(kOpBinary, "\x01\x02"));
  ASSERT_TRUE(client.sendFrame(kOpPong, "unsolicited"));
  ASSERT_TRUE(client.sendText(""));
  ASSERT_TRUE(client.sendText("still open"));
  auto messages = waitForMessages(2);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].message, "");
  EXPECT_EQ(messages[1].message, "still open");
  std::string echo;
  ASSERT_TRUE(client.receiveText(echo));
  EXPECT_EQ(echo, "");
}

TEST_F(ServerTest, CloseIsAnsweredWithItsStatusThenTheConnectionEnds) {
  startServer();
  struct Case {
    std::string payload;
    std::string echoed;
  };
  // A status followed by a reason gets only the status back, an application status such as 4001 is
  // echoed unchanged, and an empty close gets an empty close.
  const Case cases[] = {
      {closeStatus(1000) + "bye", closeStatus(1000)},
      {closeStatus(4001), closeStatus(4001)},
      {"", ""},
  };
  // Counts the connect events across iterations, because connectedId indexes every connection the
  // fixture has recorded, not only the current client's.
  std::size_t n = 0;
  for (const Case& c : cases) {
    WsClient client;
    ASSERT_TRUE(client.open(port));
    std::string id = connectedId(n++);
    ASSERT_TRUE(client.sendFrame(kOpClose, c.payload));
    WsClient::Frame reply;
    ASSERT_TRUE(client.receiveFrame(reply));
    EXPECT_EQ(reply.opcode, kOpClose);
    EXPECT_EQ(reply.payload, c.echoed);
    EXPECT_TRUE(client.waitForDisconnect());
    EXPECT_TRUE(sawDisconnect(id));
    EXPECT_TRUE(logHas("Client " + id + " requested connection close"));
  }
}

// With a 1024-byte limit, a 1024-byte text is still echoed. The oversized frame then makes the
// server reply with close 1009 and drop the client.
TEST_F(ServerTest, OversizedFrameIsRefusedWith1009BeforeItsPayload) {
  startServer(frameLimit(1024));
  WsClient client;
  ASSERT_TRUE(client.open(port));
  std::string id = connectedId();
  ASSERT_TRUE(client.sendText(std::string(1024, 'k')));  // at the limit: fine
  std::string echo;
  ASSERT_TRUE(client.receiveText(echo));
  EXPECT_EQ(echo.size(), 1024u);

  // Only the header of a frame declaring 2^62 bytes: the server must not
  // wait for (or allocate) the payload.
  std::string header = "\x81\xFF";
  header += std::string("\x40\x00\x00\x00\x00\x00\x00\x00", 8) + "mask";
  // Only the header and the mask key are sent. The close reply must come without any payload
  // bytes, so the size check happens as soon as the header is read.
  ASSERT_TRUE(client.sendRaw(header));
  WsClient::Frame reply;
  ASSERT_TRUE(client.receiveFrame(reply));
  EXPECT_EQ(reply.opcode, kOpClose);
  EXPECT_EQ(reply.payload, closeStatus(1009));
  EXPECT_TRUE(client.waitForDisconnect());
  EXPECT_TRUE(sawDisconnect(id));
}

TEST_F(ServerTest, FrameHeaderSplitIntoSingleBytesIsReadWhole) {
  startServer();
  WsClient client;
  ASSERT_TRUE(client.open(port));
  std::string frame =
      WsClient::encodeFrame(kOpText, std::string(300, 's'));  // 126-code header with mask
  // The first 8 bytes (two header bytes, the 16-bit length, the mask key) go one per send, and the
  // payload follows in one send.
  for (char byte : frame.substr(0, 8)) ASSERT_TRUE(client.sendRaw(std::string(1, byte)));
  ASSERT_TRUE(client.sendRaw(frame.substr(8)));
  auto messages = waitForMessages(1);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].message, std::string(300, 's'));
}

// "Hel" + "lo" + " world" must arrive as one message, "Hello world". The ping between fragments is
// answered at once, and the binary message "bin"+"ary" yields no event.
TEST_F(ServerTest, FragmentedTextIsDeliveredOnceAndBinaryFragmentsAreSkipped) {
  startServer();
  WsClient client;
  ASSERT_TRUE(client.open(port));
  ASSERT_TRUE(client.sendFrame(kOpText, "Hel", false));
  ASSERT_TRUE(client.sendFrame(kOpPing, "mid"));  // control frames may come between fragments
  ASSERT_TRUE(client.sendFrame(kOpContinuation, "lo", false));
  ASSERT_TRUE(client.sendFrame(kOpContinuation, " world", true));
  ASSERT_TRUE(client.sendFrame(kOpBinary, "bin", false));
  ASSERT_TRUE(client.sendFrame(kOpContinuation, "ary", true));
  ASSERT_TRUE(client.sendText("next"));

  WsClient::Frame pong;
  ASSERT_TRUE(client.receiveFrame(pong));
  EXPECT_EQ(pong.opcode, kOpPong);
  EXPECT_EQ(pong.payload, "mid");
  auto messages = waitForMessages(2);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].message, "Hello world");
  EXPECT_EQ(messages[1].message, "next");
  // Waits 200 ms for a third message that must never come.
  EXPECT_TRUE(waitForMessages(3, 200).size() == 2u);
}

// 600 + 424 bytes reach the limit exactly; the final "c" makes 1025, so the server closes with
// 1009 and no part of the message reaches the handler.
TEST_F(ServerTest, FragmentedMessageBeyondTheLimitIsRefusedWith1009) {
  startServer(frameLimit(1024));
  WsClient client;
  ASSERT_TRUE(client.open(port));
  ASSERT_TRUE(client.sendFrame(kOpText, std::string(600, 'a'), false));
  ASSERT_TRUE(
      client.sendFrame(kOpContinuation, std::string(424, 'b'), false));  // exactly 1024 so far
  ASSERT_TRUE(client.sendFrame(kOpContinuation, "c", true));
  WsClient::Frame reply;
  ASSERT_TRUE(client.receiveFrame(reply));
  EXPECT_EQ(reply.opcode, kOpClose);
  EXPECT_EQ(reply.payload, closeStatus(1009));
  EXPECT_TRUE(client.waitForDisconnect());
  EXPECT_TRUE(waitForMessages(1, 0).empty());
}

// The connection handler sends a greeting before its connect event is recorded, and the client
// receives it as its first text. sentAfterRemoval starts true, so the test passes only if
// sendToClient returns false from inside the disconnect handler, meaning the client has already
// left the table by then.
TEST_F(ServerTest, SendToClientReachesOnlyClientsInTheTable) {
  std::string welcomeId;
  bool sentAfterRemoval = true;
  onConnection = [&](const std::string& id, bool connected) {
    if (connected) {
      welcomeId = id;
      server->sendToClient(id, "welcome");
    } else {
      sentAfterRemoval = server->sendToClient(id, "too late");
    }
    return std::string();
  };
  startServer();
  // An id shaped like the real ones but never issued: refused and logged as a warning.
  EXPECT_FALSE(server->sendToClient("client_0_1000", "nobody"));
  EXPECT_TRUE(logHas("[WARNING] Client client_0_1000 not found or not connected"));

  WsClient client;
  ASSERT_TRUE(client.open(port));
  std::string text;
  ASSERT_TRUE(client.receiveText(text));
  EXPECT_EQ(text, "welcome");
  std::string id = connectedId();
  EXPECT_EQ(id, welcomeId);
  EXPECT_TRUE(server->sendToClient(id, "direct"));
  ASSERT_TRUE(client.receiveText(text));
  EXPECT_EQ(text, "direct");

  client.close();
  ASSERT_TRUE(sawDisconnect(id));
  EXPECT_FALSE(sentAfterRemoval);
  EXPECT_FALSE(server->sendToClient(id, "gone"));
}

// The second server has no ServerOptions and asks for the port the first one holds. The first
// server then restarts on port 0, so the test reads its new port from boundPort and not from the
// fixture's `port`.
TEST_F(ServerTest, BindFailureLeavesTheServerStoppedAndItCanStartAgain) {
  startServer();
  WebSocketServer second("127.0.0.1", port);
  EXPECT_FALSE(second.start());  // a start is reported only once listening
  // A failed bind leaves isRunning false, and calling stop on that server logs nothing.
  EXPECT_FALSE(second.isRunning());
  EXPECT_TRUE(logHas("[ERROR] Failed to bind socket to 127.0.0.1:" + std::to_string(port)));
  second.stop();  // nothing to stop
  EXPECT_FALSE(logHas("Stopping WebSocket server"));

  // The first server stops and starts again on a new port.
  server->stop();
  EXPECT_FALSE(server->isRunning());
  ASSERT_TRUE(server->start());
  // The new port is read only after boundPort turns positive again following the restart.
  ASSERT_TRUE(waitUntil([this] { return server->boundPort() > 0; }));
  WsClient client;
  ASSERT_TRUE(client.open(server->boundPort()));
  ASSERT_TRUE(client.sendText("again"));
  std::string echo;
  ASSERT_TRUE(client.receiveText(echo));
  EXPECT_EQ(echo, "again");
}

}  // namespace
