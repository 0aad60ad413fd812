// A WebSocketServer on 127.0.0.1 and a free port, with handlers that record
// what they see, and the log written at DEBUG to a temporary file.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "log/logger.h"
#include "net/websocket_server.h"
#include "support/temp_dir.h"
#include "support/ws_client.h"

class ServerTest : public ::testing::Test {
 protected:
  using Clock = std::chrono::steady_clock;

  struct Event {
    std::string clientId;
    std::string message;  // empty for connection events
    bool connection = false;
    bool connected = false;
  };

  void SetUp() override {
    LoggerConfig config;
    config.log_file = logFile_;
    config.level = LogLevel::DEBUG;
    config.console_output = false;
    Logger::instance().initialize(config);
  }

  void TearDown() override {
    stopAndDestroy();
    LoggerConfig quiet;
    quiet.console_output = false;
    quiet.file_output = false;
    Logger::instance().initialize(quiet);
  }

  // Starts the server and waits until it listens. `onMessage` runs after
  // the message is recorded and returns the reply; by default it echoes the
  // message back.
  void startServer(ServerOptions options = {}) {
    server.reset(new WebSocketServer("127.0.0.1", 0, std::move(options)));
    server->setMessageHandler([this](const std::string& id, const std::string& message) {
      record({id, message, false, false});
      return onMessage ? onMessage(id, message) : std::string();
    });
    server->setConnectionHandler([this](const std::string& id, bool connected) {
      std::string greeting = onConnection ? onConnection(id, connected) : std::string();
      record({id, "", true, connected});
      return greeting;
    });
    ASSERT_TRUE(server->start());
    ASSERT_TRUE(waitUntil([this] { return server->boundPort() > 0; })) << "server never listened";
    port = server->boundPort();
  }

  // Handlers read `server`: stop first (no handler runs once stop()
  // returns), then clear the pointer.
  void stopAndDestroy() {
    if (server) server->stop();
    server.reset();
  }

  // Polls `condition` until it holds or `timeoutMs` passes.
  static bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 5000) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
      if (Clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  // Waits until `count` events match `filter`; returns them.
  std::vector<Event> waitForEvents(const std::function<bool(const Event&)>& filter,
                                   std::size_t count, int timeoutMs = 5000) {
    std::unique_lock<std::mutex> lock(eventsMutex_);
    std::vector<Event> matching;
    eventsChanged_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
      matching.clear();
      for (const Event& e : events_) {
        if (filter(e)) matching.push_back(e);
      }
      return matching.size() >= count;
    });
    return matching;
  }

  std::vector<Event> waitForMessages(std::size_t count, int timeoutMs = 5000) {
    return waitForEvents([](const Event& e) { return !e.connection; }, count, timeoutMs);
  }

  // The id of the n-th client that connected (0 = first).
  std::string connectedId(std::size_t n = 0) {
    auto connects =
        waitForEvents([](const Event& e) { return e.connection && e.connected; }, n + 1);
    return connects.size() > n ? connects[n].clientId : std::string();
  }

  bool sawDisconnect(const std::string& id, int timeoutMs = 5000) {
    return !waitForEvents(
                [&](const Event& e) { return e.connection && !e.connected && e.clientId == id; }, 1,
                timeoutMs)
                .empty();
  }

  std::string logText() const { return testsupport::readFile(logFile_); }
  bool logHas(const std::string& text) const { return logText().find(text) != std::string::npos; }

  std::unique_ptr<WebSocketServer> server;
  int port = 0;
  std::function<std::string(const std::string&, const std::string&)> onMessage =
      [](const std::string&, const std::string& m) { return m; };
  std::function<std::string(const std::string&, bool)> onConnection;

 private:
  void record(Event event) {
    std::lock_guard<std::mutex> lock(eventsMutex_);
    events_.push_back(std::move(event));
    eventsChanged_.notify_all();
  }

  testsupport::TempDir dir_;
  std::string logFile_ = dir_.file("server.log");
  std::mutex eventsMutex_;
  std::condition_variable eventsChanged_;
  std::vector<Event> events_;
};
