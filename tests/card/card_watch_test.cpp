// Watching for cards, in two parts.
//
// The prober alone, against a scripted reader: the test sets what each kind
// shows and counts the looks, and keeps what each session is sent.
//
// Then through the real gateway and simulated reader: cards are placed and
// removed by rewriting the reader's profile, which the reader applies while
// it runs, and the reader's call log file (the profile's [test] call_log)
// shows from this process what the prober asked the library.
//
// "Nothing more arrived" is never waited for with a clock: the tests wait
// until the reader shows the prober has looked again, then look (in the
// gateway, send a request, whose reply comes after every event queued
// before it).
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "card/card_event.h"
#include "card/card_watch.h"
#ifdef PELLAVOX_EXE
#include "reply_check.h"
#include "support/process_harness.h"
#include "support/ws_client.h"
#endif

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// A reader that shows what the test put on it and counts every look.
class ScriptedReader {
 public:
  void put(CardKind kind, Presence presence) {
    std::lock_guard<std::mutex> lock(mutex_);
    cards_[static_cast<int>(kind)] = std::move(presence);
  }
  std::optional<Presence> probe(CardKind kind) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++looks_[static_cast<int>(kind)];
    lastLook_[static_cast<int>(kind)] = Clock::now();
    return cards_[static_cast<int>(kind)];
  }
  int looks(CardKind kind) {
    std::lock_guard<std::mutex> lock(mutex_);
    return looks_[static_cast<int>(kind)];
  }
  Clock::time_point lastLook(CardKind kind) {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastLook_[static_cast<int>(kind)];
  }

 private:
  std::mutex mutex_;
  std::array<Presence, kCardKindCount> cards_{};
  std::array<int, kCardKindCount> looks_{};
  std::array<Clock::time_point, kCardKindCount> lastLook_{};
};

// What each session was sent, in order.
class Sessions {
 public:
  bool post(const std::string& id, const std::string& message) {
    std::lock_guard<std::mutex> lock(mutex_);
    sent_[id].push_back(message);
    return true;
  }
  // What `id` was sent since the last take.
  std::vector<std::string> take(const std::string& id) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string>& all = sent_[id];
    std::size_t& from = taken_[id];
    std::vector<std::string> out(all.begin() + static_cast<std::ptrdiff_t>(from), all.end());
    from = all.size();
    return out;
  }
  // Whether `id` was ever sent `message`, waiting for it with a deadline.
  bool waitFor(const std::string& id, const std::string& message) {
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline) {
      if (wasSent(id, message)) return true;
      std::this_thread::sleep_for(milliseconds(5));
    }
    return false;
  }

 private:
  bool wasSent(const std::string& id, const std::string& message) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const std::string& m : sent_[id]) {
      if (m == message) return true;
    }
    return false;
  }
  std::mutex mutex_;
  std::map<std::string, std::vector<std::string>> sent_;
  std::map<std::string, std::size_t> taken_;
};

std::string present(const std::string& tag, CardKind kind, const std::string& uid) {
  return cardEventMessage(tag, CardChange::kPresent, kind, uid);
}

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Rounds start at least the pace apart, so in `ms` there fit at most this
// many; each probes a kind at most once.
double roundsIn(double ms) { return ms / CardWatch::kShortestInterval.count() + 1; }

class CardWatchProber : public ::testing::Test {
 protected:
  CardWatchProber() {
    watch.setPost([this](const std::string& id, const std::string& message) {
      return sessions.post(id, message);
    });
    reader.put(CardKind::kIdCard, {true, ""});
    reader.put(CardKind::kM1, {true, "A1B2C3D4"});
  }
  ScriptedReader reader;
  Sessions sessions;
  // Last: its prober, which uses the two above, stops first.
  CardWatch watch{[this](CardKind kind) { return reader.probe(kind); }};
};

const KindSet kAllButBank = kindBit(CardKind::kIdCard) | kindBit(CardKind::kM1) |
                            kindBit(CardKind::kCpuContact) | kindBit(CardKind::kCpuContactless) |
                            kindBit(CardKind::kIso15693);

TEST_F(CardWatchProber, WatchesResentInALoopKeepThePaceAndAreAnsweredFromWhatIsKnown) {
  const Clock::time_point started = Clock::now();
  constexpr int kResends = 1000;
  std::atomic<int> notAnsweredAtOnce{0};
  std::vector<std::thread> pages;
  for (int p = 0; p < 4; ++p) {
    pages.emplace_back([&, p] {
      // Three pages at the longest interval, as a page that watches loosely;
      // one at the shortest, which keeps the prober at work meanwhile.
      const bool loose = p < 3;
      const std::string id = "page" + std::to_string(p);
      const KindSet kinds =
          loose ? kAllButBank : kindBit(CardKind::kIdCard) | kindBit(CardKind::kIso15693);
      const milliseconds interval = loose ? milliseconds(5000) : CardWatch::kShortestInterval;
      watch.watch(id, kinds, interval, "0");
      if (loose && !sessions.waitFor(id, present("0", CardKind::kM1, "A1B2C3D4")))
        ++notAnsweredAtOnce;
      for (int i = 1; i <= kResends; ++i) {
        sessions.take(id);
        const std::string tag = std::to_string(i);
        watch.watch(id, kinds, interval, tag);
        // Nothing on the reader changes: what a repeated watch hears, it
        // hears from what the prober knows, before watch() returns.
        const std::vector<std::string> atOnce{present(tag, CardKind::kIdCard, ""),
                                              present(tag, CardKind::kM1, "A1B2C3D4")};
        if (loose && sessions.take(id) != atOnce) ++notAnsweredAtOnce;
      }
    });
  }
  for (std::thread& page : pages) page.join();
  EXPECT_EQ(notAnsweredAtOnce, 0);

  // A kind nobody watched yet needs a look; it is told from that look.
  reader.put(CardKind::kBank, {true, "08123456"});
  watch.watch("late", kindBit(CardKind::kBank), milliseconds(5000), "7");
  EXPECT_TRUE(sessions.take("late").empty());
  EXPECT_TRUE(sessions.waitFor("late", present("7", CardKind::kBank, "08123456")));
  EXPECT_EQ(reader.looks(CardKind::kBank), 1);

  // The M1 card leaves after the last look at it. A watch whose interval
  // that look is older than is not told of it; the look it asks for tells
  // the pages that the card left, and the new watch nothing.
  reader.put(CardKind::kM1, {});
  // What makes that look too old is the clock itself: poll it.
  const Clock::time_point stale = reader.lastLook(CardKind::kM1) + CardWatch::kShortestInterval;
  while (Clock::now() <= stale) std::this_thread::sleep_for(milliseconds(5));
  watch.watch("fresh", kindBit(CardKind::kM1), CardWatch::kShortestInterval, "8");
  EXPECT_TRUE(sessions.take("fresh").empty());
  const std::string left = cardEventMessage(std::to_string(kResends), CardChange::kRemoved,
                                            CardKind::kM1, "A1B2C3D4");
  EXPECT_TRUE(sessions.waitFor("page0", left));
  EXPECT_TRUE(sessions.take("fresh").empty());

  watch.shutdown();
  const double elapsedMs = msSince(started);
  for (int k = 0; k < kCardKindCount; ++k) {
    EXPECT_LE(reader.looks(static_cast<CardKind>(k)), roundsIn(elapsedMs))
        << cardKindName(static_cast<CardKind>(k)) << " in " << elapsedMs << " ms";
  }
  // Watched only by the pages at 5 s: looked at no more often than that.
  EXPECT_LE(reader.looks(CardKind::kCpuContact), elapsedMs / 5000 + 1);
}

TEST_F(CardWatchProber, WatchingAndUnwatchingInTurnKeepsThePace) {
  // The only watch comes and goes, so the prober stops and starts each time;
  // the pace holds across its lives, and each watch after the first look is
  // told at once.
  const Clock::time_point started = Clock::now();
  watch.watch("page", kindBit(CardKind::kM1), milliseconds(5000), "0");
  ASSERT_TRUE(sessions.waitFor("page", present("0", CardKind::kM1, "A1B2C3D4")));
  int notAnsweredAtOnce = 0;
  for (int i = 1; i <= 200; ++i) {
    watch.unwatch("page");
    sessions.take("page");
    const std::string tag = std::to_string(i);
    watch.watch("page", kindBit(CardKind::kM1), milliseconds(5000), tag);
    if (sessions.take("page") != std::vector<std::string>{present(tag, CardKind::kM1, "A1B2C3D4")})
      ++notAnsweredAtOnce;
  }
  watch.shutdown();
  EXPECT_EQ(notAnsweredAtOnce, 0);
  EXPECT_LE(reader.looks(CardKind::kM1), roundsIn(msSince(started)));
}

}  // namespace

#ifdef PELLAVOX_EXE

namespace {

using nlohmann::json;
using testsupport::RunningGateway;
using testsupport::WsClient;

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
  void dropEvents() { events_.clear(); }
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
  const std::vector<Call> log = calls(gateway);
  const double elapsedMs = msSince(started);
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
  // Steps keep the pace, new watches or not. A slow machine only makes fewer.
  EXPECT_LE(inventories, roundsIn(elapsedMs));
}

TEST(CardWatch, PagesResendingWatchCardsLeaveTheReaderAtOneLookPerInterval) {
  RunningGateway gateway("", {}, profile(true));
  ASSERT_TRUE(gateway.listening()) << gateway.process().output();
  std::vector<Page> pages(4);
  for (Page& page : pages) ASSERT_TRUE(page.open(gateway.port()));
  ASSERT_EQ(pages[0].call(kOpenPort)["code"], 0);
  auto watchAll = [](int tag) {
    return R"({"_act":"watchCards","_tflag":)" + std::to_string(tag) +
           R"(,"kinds":"idcard,m1card,cpu-contact,cpu-contactless,iso15693,bank","interval":5000})";
  };
  const std::size_t before = calls(gateway).size();
  const Clock::time_point started = Clock::now();

  // Each page re-sends its watch as fast as it is answered, for a second.
  std::vector<std::thread> senders;
  std::atomic<int> sent{0};
  for (Page& page : pages) {
    senders.emplace_back([&page, &watchAll, &sent, started] {
      for (int i = 1; Clock::now() - started < std::chrono::seconds(1); ++i, ++sent)
        page.raw(watchAll(i));
    });
  }
  for (std::thread& sender : senders) sender.join();

  // Each page's last watch is told of every card on the reader at once,
  // from what the prober saw: the events follow the watch's reply.
  for (Page& page : pages) {
    page.raw(kBarrier);
    page.dropEvents();
    page.raw(watchAll(99));
    page.raw(kBarrier);
    const std::deque<std::string> expected{event(99, "present", "idcard", ""),
                                           event(99, "present", "m1card", "A1B2C3D4"),
                                           event(99, "present", "cpu-contact", ""),
                                           event(99, "present", "cpu-contactless", ""),
                                           event(99, "present", "iso15693", "E004015012345678"),
                                           event(99, "present", "bank", "08123456")};
    EXPECT_EQ(page.pending(), expected);
  }

  // However many watches, each kind was looked at no more often than every
  // 5 s, the interval all pages asked for: one library call per kind and look.
  const std::vector<Call> log = calls(gateway);
  const double looks = msSince(started) / 5000 + 1;
  int activations = 0;
  for (std::size_t i = before; i < log.size(); ++i)
    activations += log[i].entry == "ZRD_ActivateCard";
  EXPECT_LE(activations, 4 * looks) << sent << " watches";  // M1, both CPU cards, bank card
  EXPECT_LE(log.size() - before, 6 * looks) << sent << " watches";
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
