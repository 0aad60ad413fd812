// Watching for cards through the real gateway and simulated reader: cards
// are placed and removed by rewriting the reader's profile, which the reader
// applies while it runs, and the reader's call log file (the profile's
// [test] call_log) shows from this process what the prober asked the
// library.
//
// "Nothing more arrived" is never waited for with a clock: the tests wait
// until the call log shows the prober has looked again, then send a request,
// whose reply comes after every event queued before it.
#ifdef PELLAVOX_EXE

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "reply_check.h"
#include "support/process_harness.h"
#include "support/ws_client.h"

namespace {

using nlohmann::json;
using testsupport::RunningGateway;
using testsupport::WsClient;
using Clock = std::chrono::steady_clock;

constexpr int kWaitMs = testsupport::kProcessTimeoutMs;

std::string profile(bool idcard) {
  return std::string("[cards]\nidcard = ") + (idcard ? "yes" : "no") +
         "\n\n[test]\ncall_log = calls.log\n";
}

void putIdCard(RunningGateway& gateway, bool on) {
  gateway.directory().writeFile("reader-sim.conf", profile(on));
}

std::string event(int tag, const char* change, const char* kind, const char* uid) {
  const bool present = std::string(change) == "present";
  return std::string("{\"_act\":\"cardEvent\",\"_tflag\":") + std::to_string(tag) +
         ",\"code\":0,\"info\":\"" + (present ? "检测到卡片放入" : "检测到卡片移开") +
         "\",\"functionName\":\"cardEvent\",\"retData\":{\"event\":\"" + change +
         "\",\"kind\":\"" + kind + "\",\"uid\":\"" + uid + "\"}}";
}

// One page's connection: replies are read in order, and the card events
// that come between them are kept aside until asked for.
class Page {
 public:
  bool open(int port) {
    std::string welcome;
    return client_.open(port) && client_.receiveText(welcome);
  }
  std::string raw(const std::string& request) {
    EXPECT_TRUE(client_.sendText(request)) << request;
    std::string text;
    while (client_.receiveText(text, kWaitMs)) {
      if (text.rfind("{\"_act\":\"cardEvent\"", 0) != 0) return text;
      events_.push_back(text);
    }
    ADD_FAILURE() << "no reply to " << request;
    return "";
  }
  json call(const std::string& request) { return cardtest::parseReply(raw(request)); }
  // The next card event; empty when none came within the wait.
  std::string nextEvent() {
    if (events_.empty()) {
      std::string text;
      if (!client_.receiveText(text, kWaitMs)) return "";
      return text;
    }
    std::string text = events_.front();
    events_.pop_front();
    return text;
  }
  // The events received so far and not yet taken.
  const std::deque<std::string>& pending() const { return events_; }
  void close() { client_.close(); }

 private:
  WsClient client_;
  std::deque<std::string> events_;
};

struct Call {
  int thread;
  std::string entry;
};

std::vector<Call> calls(RunningGateway& gateway) {
  std::istringstream in(gateway.directory().readFile("calls.log"));
  std::vector<Call> out;
  Call c;
  while (in >> c.thread >> c.entry) out.push_back(c);
  return out;
}

int countCalls(RunningGateway& gateway, const std::string& entry) {
  int n = 0;
  for (const Call& c : calls(gateway)) n += c.entry == entry ? 1 : 0;
  return n;
}

bool waitForCalls(RunningGateway& gateway, const std::string& entry, int count) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(kWaitMs);
  while (Clock::now() < deadline) {
    if (countCalls(gateway, entry) >= count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

int occurrences(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

bool waitForOccurrences(RunningGateway& gateway, const std::string& what, int count) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(kWaitMs);
  while (Clock::now() < deadline) {
    if (occurrences(gateway.process().output(), what) >= count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

const char kOpenPort[] = R"({"_act":"openPort"})";
const char kBarrier[] = R"({"_act":"getCapabilities"})";

TEST(CardWatch, TwoWatchersGetEachChangeOnceFromOneProber) {
  RunningGateway gateway("", {}, profile(false));
  ASSERT_TRUE(gateway.listening()) << gateway.process().output();
  Page a, b;
  ASSERT_TRUE(a.open(gateway.port()) && b.open(gateway.port()));
  ASSERT_EQ(a.call(kOpenPort)["code"], 0);
  const Clock::time_point started = Clock::now();

  EXPECT_EQ(a.raw(R"({"_act":"watchCards","_tflag":11,"kinds":"idcard","interval":100})"),
            R"({"_act":"watchCards","_tflag":11,"code":0,"info":"开始监视卡片成功","functionName":"watchCards","retData":{"watching":["idcard"],"interval":100}})");
  EXPECT_EQ(b.call(R"({"_act":"watchCards","_tflag":22,"kinds":"iso15693, idcard","interval":"100"})")
                ["retData"]["watching"],
            json::parse(R"(["idcard","iso15693"])"));
  // The tag lies on the reader from the start: b is told at once, a never.
  EXPECT_EQ(b.nextEvent(), event(22, "present", "iso15693", "E004015012345678"));

  putIdCard(gateway, true);
  EXPECT_EQ(a.nextEvent(), event(11, "present", "idcard", ""));
  EXPECT_EQ(b.nextEvent(), event(22, "present", "idcard", ""));
  putIdCard(gateway, false);
  EXPECT_EQ(a.nextEvent(), event(11, "removed", "idcard", ""));
  EXPECT_EQ(b.nextEvent(), event(22, "removed", "idcard", ""));

  // Three more looks at the reader, then nothing else is queued for either.
  ASSERT_TRUE(waitForCalls(gateway, "ZRD_Authenticate", countCalls(gateway, "ZRD_Authenticate") + 3));
  a.raw(kBarrier);
  b.raw(kBarrier);
  EXPECT_TRUE(a.pending().empty()) << a.pending().front();
  EXPECT_TRUE(b.pending().empty()) << b.pending().front();

  // One thread probes, each kind once per step for both sessions: once b
  // watches too, the identity card and the tag alternate.
  const double elapsedMs =
      std::chrono::duration<double, std::milli>(Clock::now() - started).count();
  const std::vector<Call> log = calls(gateway);
  std::string last;
  int inventories = 0;
  int prober = 0;
  for (const Call& c : log) {
    if (c.entry != "ZRD_Authenticate" && c.entry != "ZRD_ISO15693_Inventory") continue;
    if (prober == 0) prober = c.thread;
    EXPECT_EQ(c.thread, prober) << c.entry;
    if (c.entry == "ZRD_ISO15693_Inventory") {
      EXPECT_EQ(last, "ZRD_Authenticate");
      ++inventories;
    } else if (inventories > 0) {
      EXPECT_EQ(last, "ZRD_ISO15693_Inventory");
    }
    last = c.entry;
  }
  // At most one step per 100 ms interval, plus the step each new watch asks
  // for at once. A slow machine only makes fewer.
  EXPECT_LE(inventories, elapsedMs / 100 + 3);
}

TEST(CardWatch, RequestsDuringAWatchAreAnsweredAsBefore) {
  RunningGateway gateway("[logging]\nlog_level = DEBUG\n");
  ASSERT_TRUE(gateway.listening()) << gateway.process().output();
  Page page;
  ASSERT_TRUE(page.open(gateway.port()));
  ASSERT_EQ(page.call(kOpenPort)["code"], 0);
  const char* const requests[] = {
      R"({"_act":"readIDCard","_tflag":1})",
      R"({"_act":"cardM1Find","_tflag":2})",
      R"({"_act":"cardM1Auth","_tflag":3,"addr":"4","key":"FFFFFFFFFFFF","keyType":"A"})",
      R"({"_act":"cardM1Read","_tflag":4,"addr":"4"})",
  };
  std::vector<std::string> before;
  for (const char* request : requests) before.push_back(page.raw(request));
  ASSERT_EQ(cardtest::parseReply(before[3])["code"], 0) << before[3];

  ASSERT_EQ(page.call(R"({"_act":"watchCards","_tflag":9,"kinds":"idcard,m1card","interval":100})")
                ["code"],
            0);
  // The quiet time after the M1 requests above holds the first look back;
  // then both cards already there are announced.
  EXPECT_EQ(page.nextEvent(), event(9, "present", "idcard", ""));
  EXPECT_EQ(page.nextEvent(), event(9, "present", "m1card", "A1B2C3D4"));

  for (int i = 0; i < 3; ++i) EXPECT_EQ(page.raw(requests[i]), before[i]) << requests[i];
  // Two probes held off since the sector was authenticated: the read still
  // finds it authenticated, though the prober runs every 100 ms.
  const char kHeld[] = "held off: a page is using a card";
  ASSERT_TRUE(waitForOccurrences(gateway, kHeld, occurrences(gateway.process().output(), kHeld) + 2));
  EXPECT_EQ(page.raw(requests[3]), before[3]);
  EXPECT_TRUE(page.pending().empty()) << page.pending().front();
}

TEST(CardWatch, UnwatchAndDisconnectEndTheWatch) {
  RunningGateway gateway("", {}, profile(true));
  ASSERT_TRUE(gateway.listening()) << gateway.process().output();
  Page a, b;
  ASSERT_TRUE(a.open(gateway.port()) && b.open(gateway.port()));
  ASSERT_EQ(a.call(kOpenPort)["code"], 0);
  for (Page* page : {&a, &b}) {
    ASSERT_EQ(page->call(R"({"_act":"watchCards","_tflag":5,"interval":100})")["code"], 0);
    EXPECT_EQ(page->nextEvent(), event(5, "present", "idcard", ""));
  }

  EXPECT_EQ(a.raw(R"({"_act":"unwatchCards","_tflag":6})"),
            R"({"_act":"unwatchCards","_tflag":6,"code":0,"info":"停止监视卡片成功","functionName":"unwatchCards","retData":{"watching":[]}})");
  putIdCard(gateway, false);
  EXPECT_EQ(b.nextEvent(), event(5, "removed", "idcard", ""));
  ASSERT_TRUE(waitForCalls(gateway, "ZRD_Authenticate", countCalls(gateway, "ZRD_Authenticate") + 2));
  a.raw(kBarrier);
  EXPECT_TRUE(a.pending().empty()) << a.pending().front();

  // a no longer watches: when b leaves, nobody does, and the prober ends.
  b.close();
  EXPECT_TRUE(waitForOccurrences(gateway, "Card prober stopped", 1)) << gateway.process().output();
}

TEST(CardWatch, RefusedAndClampedWatches) {
  RunningGateway gateway;
  ASSERT_TRUE(gateway.listening()) << gateway.process().output();
  Page page;
  ASSERT_TRUE(page.open(gateway.port()));
  EXPECT_EQ(page.raw(R"({"_act":"watchCards","_tflag":1})"),
            R"({"_act":"watchCards","_tflag":1,"code":400,"info":"端口未打开","functionName":"watchCards"})");
  ASSERT_EQ(page.call(kOpenPort)["code"], 0);
  struct Case {
    const char* fields;
    int code;
    const char* info;
    const char* retData;
  } cases[] = {
      // Default kinds: the enabled modules (device and idcard by default).
      {"", 0, "开始监视卡片成功", R"({"watching":["idcard"],"interval":300})"},
      {R"("kinds":"bank,m1card,cpu-contact,cpu-contactless","interval":5)", 0, "开始监视卡片成功",
       R"({"watching":["m1card","cpu-contact","cpu-contactless","bank"],"interval":100})"},
      {R"("interval":99999999999)", 0, "开始监视卡片成功",
       R"({"watching":["idcard"],"interval":5000})"},
      {R"("kinds":"idcard,IDCARD")", 400, "卡片类型参数错误", R"({"unknownKind":"IDCARD"})"},
      {R"("kinds":"idcard,")", 400, "卡片类型参数错误", R"({"unknownKind":""})"},
      {R"("interval":"soon")", 400, "监视间隔参数错误", nullptr},
      {R"("interval":-300)", 400, "监视间隔参数错误", nullptr},
  };
  for (const Case& c : cases) {
    const std::string request =
        std::string(R"({"_act":"watchCards")") + (*c.fields ? "," : "") + c.fields + "}";
    json reply = page.call(request);
    EXPECT_EQ(reply["code"], c.code) << request;
    EXPECT_EQ(reply["info"], c.info) << request;
    if (c.retData != nullptr) EXPECT_EQ(reply["retData"], json::parse(c.retData)) << request;
    else EXPECT_FALSE(reply.contains("retData")) << request;
  }
}

TEST(CardWatch, StopWithWatchersEndsTheProberAndTheRun) {
  RunningGateway gateway;
  ASSERT_TRUE(gateway.listening()) << gateway.process().output();
  std::vector<Page> pages(3);
  for (Page& page : pages) {
    ASSERT_TRUE(page.open(gateway.port()));
    ASSERT_EQ(page.call(kOpenPort)["code"], 0);
    // The longest interval: the prober is asleep in it when the stop comes.
    ASSERT_EQ(page.call(R"({"_act":"watchCards","_tflag":1,"kinds":"idcard,m1card,iso15693,bank","interval":5000})")["code"],
              0);
  }
  EXPECT_EQ(gateway.stop(), 0) << gateway.process().output();
  const std::string output = gateway.process().output();
  const std::size_t proberStopped = output.find("Card prober stopped");
  ASSERT_NE(proberStopped, std::string::npos) << output;
  EXPECT_LT(proberStopped, output.find("WebSocket server stopped")) << output;
}

}  // namespace

#endif  // PELLAVOX_EXE
