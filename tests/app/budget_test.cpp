// No client can take more than its share, through the real gateway: of the
// log, of the places, of the handshakes; and what browsers do every day
// (connections opened ahead of need and closed unused) is no error.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/socket.h"
#include "support/process_harness.h"
#include "support/page_client.h"
#include "support/ws_client.h"

namespace {

using testsupport::RunningGateway;
using testsupport::WsClient;
using testsupport::has;
using testsupport::openPage;
using testsupport::openPageWithin;
using testsupport::statusLine;
using Clock = std::chrono::steady_clock;

// Sends one plain-HTTP request and waits for the gateway to close.
void plainRequest(int port, const std::string& request) {
  WsClient client;
  if (!client.connect(port) || !client.sendRaw(request)) return;
  client.waitForDisconnect();
}

TEST(Budget, AFloodFromOneOriginCannotRotateAwayTheHistory) {
  // The log keeps 2 x 1 MB here. One origin may cause 256 KiB of lines at
  // once and 32 KiB a second after, so 3 s of flood write at most about
  // 256 + 3 x 32 = 352 KiB: the first lines of the run stay. Unbudgeted,
  // the same flood writes tens of megabytes.
  RunningGateway gateway(
      "[logging]\nmax_file_size = 1MB\nmax_backup_files = 1\n");
  ASSERT_TRUE(gateway.listening()) << gateway.process().output();
  const std::string origin = "Origin: https://flood.example\r\n";
  const std::string longPath = "/" + std::string(8000, 'p');

  std::atomic<bool> flooding{true};
  std::thread plain([&] {
    while (flooding) {
      plainRequest(gateway.port(), "GET " + longPath + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                                       origin + "\r\n");
    }
  });
  WsClient page;
  ASSERT_TRUE(openPage(page, gateway.port(), origin));
  const std::string request = R"({"_act":"beep","pad":")" + std::string(4000, 'q') + "\"}";
  const Clock::time_point end = Clock::now() + std::chrono::seconds(3);
  std::string reply;
  while (Clock::now() < end && page.sendText(request) && page.receiveText(reply)) {
  }
  flooding = false;
  plain.join();
  EXPECT_EQ(gateway.stop(), 0);

  const std::string log = gateway.directory().logText() +
                          gateway.directory().readFile("logs/websocket_service.log.1");
  EXPECT_TRUE(has(log, "WebSocket server listening on 127.0.0.1:")) << "the history was lost";
  EXPECT_TRUE(has(log, "[WARNING] Log budget reached: ")) << log.substr(0, 2000);
  EXPECT_TRUE(has(log, "origin https://flood.example: "));
  // A plain-HTTP line keeps the start of a long target only.
  EXPECT_TRUE(has(log, "/" + std::string(199, 'p') + "... (8001 bytes) from peer 127.0.0.1"));
  EXPECT_FALSE(has(log, std::string(300, 'p')));
}

TEST(Budget, OneOriginOrOneProgramHoldsAtMostHalfThePlaces) {
  RunningGateway gateway("[server]\nmax_connections = 4\n");
  ASSERT_TRUE(gateway.listening()) << gateway.process().output();
  const std::string siteA = "Origin: https://a.example\r\n";

  WsClient a1, a2, a3;
  ASSERT_TRUE(openPage(a1, gateway.port(), siteA));
  ASSERT_TRUE(openPage(a2, gateway.port(), siteA));
  ASSERT_TRUE(a3.connect(gateway.port()));
  EXPECT_FALSE(a3.handshake(testsupport::kDefaultWaitMs, siteA));
  EXPECT_EQ(statusLine(a3), "HTTP/1.1 503 Service Unavailable");
  EXPECT_TRUE(gateway.process().waitForOutput(
      "[WARNING] Connection refused: origin https://a.example holds 2 connections, the most "
      "one origin may\n"));

  // Another site still gets in; so does a local program, once, for the
  // programs of one address share their places too.
  WsClient b, program;
  EXPECT_TRUE(openPage(b, gateway.port(), "Origin: https://b.example\r\n"));
  a3.close();
  a1.close();
  EXPECT_TRUE(openPageWithin(program, gateway.port(), 10000));
  EXPECT_EQ(gateway.stop(), 0);
}

TEST(Budget, UnfinishedHandshakesHoldAtMostHalfThePlaces) {
  // Handshakes may take 10 s; four that never finish would hold every place
  // that long, and again when renewed.
  RunningGateway gateway("[server]\nmax_connections = 4\n");
  ASSERT_TRUE(gateway.listening()) << gateway.process().output();
  std::vector<WsClient> slow(4);
  for (WsClient& client : slow) {
    ASSERT_TRUE(client.connect(gateway.port()));
    ASSERT_TRUE(client.sendRaw("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
  }
  EXPECT_TRUE(slow[0].waitForDisconnect());
  EXPECT_TRUE(gateway.process().waitForOutput(
      "[WARNING] Half of max_connections are in their handshake: ended the oldest unfinished "
      "one, from peer 127.0.0.1\n"));

  // Well within the handshake deadline, a page gets a place.
  WsClient page;
  EXPECT_TRUE(openPageWithin(page, gateway.port(), 5000));
  EXPECT_EQ(gateway.stop(), 0);
}

TEST(Budget, ConnectionsClosedUnusedAreNoError) {
  RunningGateway gateway("[logging]\nlog_level = DEBUG\n");
  ASSERT_TRUE(gateway.listening()) << gateway.process().output();
  for (int i = 0; i < 3; ++i) {
    WsClient spare;
    ASSERT_TRUE(spare.connect(gateway.port()));
  }
  EXPECT_TRUE(gateway.process().waitForOutput(
      "[DEBUG] Connection from peer 127.0.0.1 ended before it sent a request\n"));
  WsClient page;
  ASSERT_TRUE(openPage(page, gateway.port()));
  EXPECT_EQ(gateway.stop(), 0);
  const std::string out = gateway.process().output();
  EXPECT_FALSE(has(out, "[ERROR]")) << out;
  EXPECT_FALSE(has(out, "handshake failed")) << out;
}

}  // namespace

TEST(Budget, PastTheMemoryLimitThoseHoldingTheMostAreClosed) {
  // Each unknown action of 200 KB is answered with it twice over; clients
  // that never read keep those replies waiting. 1 MiB in all may wait.
  RunningGateway gateway("[websocket]\nmax_frame_size = 262144\nmax_buffered_bytes = 1048576\n");
  ASSERT_TRUE(gateway.listening()) << gateway.process().output();
  const std::string request = R"({"_act":")" + std::string(200000, 'x') + "\"}";
  std::vector<WsClient> hoarders(3);
  for (WsClient& client : hoarders) ASSERT_TRUE(openPage(client, gateway.port()));
  std::vector<std::thread> senders;
  for (WsClient& client : hoarders) {
    senders.emplace_back([&client, &request] {
      for (int i = 0; i < 40 && client.sendText(request); ++i) {
      }
    });
  }
  EXPECT_TRUE(gateway.process().waitForOutput("holds the most of the memory limit (1048576 bytes)"))
      << gateway.process().output().substr(0, 4000);

  // A page that reads its replies holds next to nothing and is served on.
  WsClient page;
  ASSERT_TRUE(openPage(page, gateway.port()));
  std::string reply;
  EXPECT_TRUE(page.sendText(R"({"_act":"beep","_tflag":1})") && page.receiveText(reply));
  EXPECT_TRUE(has(reply, "\"_tflag\":1")) << reply;
  // Ends the senders' blocked writes without closing under them.
  for (WsClient& client : hoarders) platform::shutdownBoth(client.socket());
  for (std::thread& sender : senders) sender.join();
  EXPECT_EQ(gateway.stop(), 0);
}
