// Many clients at once, a client that stops reading, and stopping the server
// whatever its clients are doing.
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "server_fixture.h"

namespace {

using testsupport::WsClient;

TEST_F(ServerTest, FiftyClientsExchangeMessagesInOrder) {
  startServer();
  constexpr int kClients = 50;
  constexpr int kMessages = 20;
  std::vector<std::thread> threads;
  std::atomic<int> completed{0};
  for (int c = 0; c < kClients; ++c) {
    threads.emplace_back([this, c, &completed] {
      WsClient client;
      if (!client.open(port)) {
        ADD_FAILURE() << "client " << c << " could not connect";
        return;
      }
      // Send everything first so the server holds a queue for each client.
      for (int m = 0; m < kMessages; ++m) {
        if (!client.sendText("c" + std::to_string(c) + "-m" + std::to_string(m))) {
          ADD_FAILURE() << "client " << c << " send " << m;
          return;
        }
      }
      for (int m = 0; m < kMessages; ++m) {
        std::string reply;
        if (!client.receiveText(reply, 20000)) {
          ADD_FAILURE() << "client " << c << " reply " << m << " missing";
          return;
        }
        EXPECT_EQ(reply, "c" + std::to_string(c) + "-m" + std::to_string(m));
      }
      ++completed;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(completed, kClients);

  // On the server side too, each client's messages came in order.
  auto messages = waitForMessages(kClients * kMessages);
  ASSERT_EQ(messages.size(), static_cast<std::size_t>(kClients * kMessages));
  std::map<std::string, std::vector<std::string>> byClient;
  for (const Event& e : messages) byClient[e.clientId].push_back(e.message);
  ASSERT_EQ(byClient.size(), static_cast<std::size_t>(kClients));
  for (const auto& entry : byClient) {
    const std::vector<std::string>& list = entry.second;
    ASSERT_EQ(list.size(), static_cast<std::size_t>(kMessages));
    std::string prefix = list[0].substr(0, list[0].find('-'));
    for (int m = 0; m < kMessages; ++m) EXPECT_EQ(list[m], prefix + "-m" + std::to_string(m));
  }
}

TEST_F(ServerTest, ClientThatStopsReadingStallsOnlyItsOwnReplies) {
  startServer();
  WsClient stalled;  // never reads
  ASSERT_TRUE(stalled.open(port));
  std::string stalledId = connectedId(0);

  // Far more than the socket buffers hold: the flooder ends up blocked in a
  // send to the stalled client.
  std::atomic<int> sent{0};
  std::atomic<bool> flooderDone{false};
  std::thread flooder([&] {
    const std::string big(512 * 1024, 'x');
    for (int i = 0; i < 128 && server->sendToClient(stalledId, big); ++i) ++sent;
    flooderDone = true;
  });
  ASSERT_TRUE(waitUntil([&] { return sent > 0; }));

  WsClient other;
  ASSERT_TRUE(other.open(port));
  for (int m = 0; m < 10; ++m) {
    ASSERT_TRUE(other.sendText("m" + std::to_string(m)));
    std::string reply;
    ASSERT_TRUE(other.receiveText(reply)) << "reply " << m << " held up by the stalled client";
    EXPECT_EQ(reply, "m" + std::to_string(m));
  }
  // Connecting and disconnecting are not held up either.
  {
    WsClient passing;
    ASSERT_TRUE(passing.open(port));
    std::string id = connectedId(2);
    passing.close();
    EXPECT_TRUE(sawDisconnect(id));
  }
  EXPECT_FALSE(flooderDone) << "the flood never blocked; the test proved nothing";

  // Stopping makes the blocked send give up.
  auto begin = Clock::now();
  server->stop();
  flooder.join();
  EXPECT_LT(Clock::now() - begin, std::chrono::seconds(5));
  EXPECT_TRUE(sawDisconnect(stalledId, 0));
}

enum class Stalled { kIdleClients, kSilentConnection, kHalfRequest, kHalfFrame, kBusyHandler };

class StopTest : public ServerTest, public ::testing::WithParamInterface<Stalled> {};

// stop() and the destructor finish within a bound whatever the clients are
// doing, and every client that completed its handshake has been told
// disconnected by the time they return.
TEST_P(StopTest, StopAndDestructionFinishWithinABound) {
  std::atomic<bool> handlerEntered{false};
  std::atomic<bool> releaseHandler{false};
  onMessage = [&](const std::string&, const std::string&) {
    handlerEntered = true;
    waitUntil([&] { return releaseHandler.load(); }, 10000);
    return std::string();
  };
  startServer();
  std::vector<std::unique_ptr<WsClient>> clients;
  auto add = [&] {
    clients.emplace_back(new WsClient);
    return clients.back().get();
  };
  std::size_t handshaken = 0;
  switch (GetParam()) {
    case Stalled::kIdleClients:
      for (int i = 0; i < 3; ++i) ASSERT_TRUE(add()->open(port));
      handshaken = 3;
      break;
    case Stalled::kSilentConnection:
      ASSERT_TRUE(add()->connect(port));
      ASSERT_TRUE(waitUntil([this] { return logHas("Performing WebSocket handshake"); }));
      break;
    case Stalled::kHalfRequest:
      ASSERT_TRUE(add()->connect(port));
      ASSERT_TRUE(clients.back()->sendRaw("GET / HTTP/1.1\r\nSec-WebSocket-Key: abc"));
      ASSERT_TRUE(waitUntil([this] { return logHas("Performing WebSocket handshake"); }));
      break;
    case Stalled::kHalfFrame: {
      WsClient* client = add();
      ASSERT_TRUE(client->open(port));
      std::string frame = WsClient::encodeFrame(kOpText, std::string(300, 'h'));
      ASSERT_TRUE(client->sendRaw(frame.substr(0, 3)));  // part of the header
      ASSERT_TRUE(add()->open(port));
      ASSERT_TRUE(clients.back()->sendRaw(frame.substr(0, 100)));  // part of the payload
      handshaken = 2;
      break;
    }
    case Stalled::kBusyHandler:
      // A handler still running when stop() is called delays it, and the
      // server is not destroyed under it.
      ASSERT_TRUE(add()->open(port));
      ASSERT_TRUE(clients.back()->sendText("slow"));
      ASSERT_TRUE(waitUntil([&] { return handlerEntered.load(); }));
      handshaken = 1;
      break;
  }
  if (handshaken > 0) connectedId(handshaken - 1);

  std::thread releaser;
  if (GetParam() == Stalled::kBusyHandler) {
    releaser = std::thread([&] {
      waitUntil([this] { return logHas("Stopping WebSocket server..."); });
      releaseHandler = true;
    });
  }
  auto begin = Clock::now();
  stopAndDestroy();
  auto took = Clock::now() - begin;
  if (releaser.joinable()) releaser.join();

  EXPECT_LT(took, std::chrono::seconds(5));
  auto disconnects =
      waitForEvents([](const Event& e) { return e.connection && !e.connected; }, handshaken, 0);
  EXPECT_EQ(disconnects.size(), handshaken);
  for (auto& client : clients) EXPECT_TRUE(client->waitForDisconnect());
  EXPECT_TRUE(logHas("WebSocket server destroyed"));
}

INSTANTIATE_TEST_SUITE_P(Clients, StopTest,
                         ::testing::Values(Stalled::kIdleClients, Stalled::kSilentConnection,
                                           Stalled::kHalfRequest, Stalled::kHalfFrame,
                                           Stalled::kBusyHandler));

TEST_F(ServerTest, StopCalledFromAHandlerDoesNotWaitForItself) {
  onMessage = [this](const std::string&, const std::string& message) {
    if (message == "stop") server->stop();
    return std::string();
  };
  startServer();
  WsClient client;
  ASSERT_TRUE(client.open(port));
  std::string id = connectedId();
  ASSERT_TRUE(client.sendText("stop"));
  EXPECT_TRUE(waitUntil([this] { return !server->isRunning(); }));
  EXPECT_TRUE(sawDisconnect(id));
  EXPECT_TRUE(client.waitForDisconnect());
}

}  // namespace
