// The real gateway with the simulated reader, through real WebSocket
// connections: every action, the flows a page runs, paging, the fixed error
// replies with the connection still open, failures reachable by request or
// by a reader profile, and hostile values over the wire.
//
// The simulator's control calls from this process cannot reach the
// gateway's copy of the reader, so failures that need a forced status are
// covered in-process (reader_actions_test.cpp); here they come from requests
// (closed port, wrong key, unauthenticated sector, beyond the card) and from
// a reader-sim.conf profile beside the gateway (cards taken off the reader).
#ifdef PELLAVOX_EXE

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <set>
#include <string>

#include "hostile_values.h"
#include "reply_check.h"
#include "support/process_harness.h"
#include "support/ws_client.h"

namespace {

using nlohmann::json;
using testsupport::RunningGateway;
using testsupport::WsClient;

// The exact text the gateway sends as soon as a connection opens; the first test compares it byte
// for byte, so any change to the field order, the version or the capabilities list fails that
// test.
const char kWelcome[] =
    R"({"_act":"welcome","code":0,"info":"Connected to Card Reader Service","functionName":"welcome","retData":{"version":"1.0.0","capabilities":["device","idcard"]}})";
// Unlike the other replies in this file, this fixed reply echoes neither the request's `_act` nor
// its `_tflag` and has no `functionName`. That is why the tests match it with raw() rather than
// with act().
const char kInternalError[] = R"({"code":500,"info":"Internal server error","_act":"error"})";

// One page's connection: the welcome is read on opening, then one reply per
// request.
class PageConnection {
 public:
  // Succeeds only if the socket opens and the first frame arrives. That frame is kept as the
  // welcome, so later receives line up one reply per request.
  bool open(int port) {
    if (!client_.open(port)) return false;
    return client_.receiveText(welcome_);
  }
  const std::string& welcome() const { return welcome_; }

  // Failures are recorded with EXPECT rather than ASSERT, so the test goes on. A missing reply
  // comes back as an empty string, which the caller's own comparison then also fails.
  std::string raw(const std::string& request) {
    std::string reply;
    EXPECT_TRUE(client_.sendText(request)) << request;
    EXPECT_TRUE(client_.receiveText(reply)) << "no reply to " << request;
    return reply;
  }
  // Goes through raw(), so the send and receive checks still apply. The reply is then handed to
  // cardtest::parseReply for the field checks.
  json call(const std::string& request) {
    const std::string reply = raw(request);
    json j = cardtest::parseReply(reply);
    return j;
  }
  // Builds the request by plain concatenation with no escaping. `fields` must therefore already be
  // valid JSON members, as in `"addr":"5"`, or the request itself is malformed.
  json act(const std::string& name, const std::string& fields = "") {
    return call("{\"_act\":\"" + name + "\"" + (fields.empty() ? "" : "," + fields) + "}");
  }

 private:
  WsClient client_;
  std::string welcome_;
};

// A gateway whose simulated reader reads `profile` at load.
class ProfiledGateway {
 public:
  // The profile is written once, and each attempt then picks a new free loopback port and rewrites
  // the config. A port taken between the pick and the gateway's bind gets up to three tries. If
  // the process cannot even start, the constructor returns with listening() false.
  explicit ProfiledGateway(const std::string& profile) {
    directory_.writeFile("reader-sim.conf", profile);
    for (int attempt = 0; attempt < 3 && !listening_; ++attempt) {
      port_ = testsupport::freeLoopbackPort();
      directory_.writeConfig(testsupport::loopbackConfig(port_));
      process_ = std::make_unique<testsupport::GatewayProcess>(directory_);
      if (!process_->start()) return;
      listening_ = process_->waitForOutput("WebSocket server listening on");
      // A gateway that never reported listening is stopped and awaited before the next attempt
      // replaces `process_`. That way no stale process outlives its unique_ptr.
      if (!listening_) process_->interrupt(), process_->waitForExit();
    }
  }
  // Interrupts only a process that has not already ended. The profiled test never calls a stop of
  // its own, so shutdown relies on this.
  ~ProfiledGateway() {
    if (process_ && !process_->ended()) {
      process_->interrupt();
      process_->waitForExit();
    }
  }
  bool listening() const { return listening_; }
  int port() const { return port_; }
  std::string output() const { return process_ ? process_->output() : ""; }

 private:
  testsupport::GatewayDirectory directory_;
  std::unique_ptr<testsupport::GatewayProcess> process_;
  int port_ = 0;
  bool listening_ = false;
};

// The step counter `answered` is compared with the size of cardtest::kActions at the end. An
// action added to that list without a step here fails the test.
TEST(GatewayEndToEnd, EveryActionSucceedsInAPagesFlow) {
  RunningGateway gateway;
  ASSERT_TRUE(gateway.listening()) << gateway.process().output();
  PageConnection page;
  ASSERT_TRUE(page.open(gateway.port()));
  EXPECT_EQ(page.welcome(), kWelcome);

  std::set<std::string> answered;
  // Checks the shared success shape: code 0, the action's own info text, and `_act` and
  // `functionName` both equal to the action name. It records the name and returns the reply so
  // callers can inspect retData.
  auto ok = [&](const std::string& name, const std::string& fields, const char* info) {
    json r = page.act(name, fields);
    EXPECT_EQ(r["code"], 0) << name << " " << r;
    EXPECT_EQ(r["info"], info) << name;
    EXPECT_EQ(r["_act"], name);
    EXPECT_EQ(r["functionName"], name);
    answered.insert(name);
    return r;
  };

  // Compared as raw text rather than parsed, so the field order and the echoed numeric `_tflag`
  // are pinned exactly.
  EXPECT_EQ(page.raw(R"({"_act":"openPort","_tflag":1})"),
            R"({"_act":"openPort","_tflag":1,"code":0,"info":"端口打开成功","functionName":"openPort","retData":{"port":"1001","opened":true}})");
  answered.insert("openPort");
  EXPECT_EQ(page.raw(R"({"_act":"beep","_tflag":7})"),
            R"({"_act":"beep","_tflag":7,"code":0,"info":"蜂鸣器响应成功","functionName":"beep","retData":{"beeped":true,"duration":200}})");
  answered.insert("beep");
  ok("closeAnt", "", "天线关闭成功");
  ok("openAnt", "", "天线打开成功");
  EXPECT_FALSE(ok("serialNum", "", "序列号获取成功")["retData"]["serialNumber"].get<std::string>().empty());
  ok("getCapabilities", "", "获取设备能力成功");
  ok("version", "", "版本信息获取成功");
  ok("voice", R"("text":"请刷卡")", "语音播报成功");
  ok("magRead", "", "磁条卡读取成功");
  ok("magWrite", R"("track1":"%B1^X^1?")", "磁条卡写入成功");
  ok("readSci", "", "社保卡读取成功");

  // Identity card: the photo is a 102x126 bitmap.
  json id = ok("readIDCard", "", "读取身份证成功");
  // The size check guards the reads below. le32 at offset 22 needs bytes 22 to 25, so at least 26
  // bytes. In a BMP header, offsets 18 and 22 hold the width and height as little-endian 32-bit
  // values.
  const std::string bmp = cardtest::base64Decode(id["retData"]["photoBase64"]);
  ASSERT_GE(bmp.size(), 26u);
  EXPECT_EQ(bmp.substr(0, 2), "BM");
  EXPECT_EQ(cardtest::le32(bmp, 18), 102u);
  EXPECT_EQ(cardtest::le32(bmp, 22), 126u);
  EXPECT_EQ(ok("readIDCardEX", "", "读取身份证成功")["retData"]["extended"], true);

  // Contact CPU card.
  EXPECT_FALSE(ok("cpuPowerOn", "", "CPU卡上电成功")["retData"]["atr"].get<std::string>().empty());
  ok("cpuReset", "", "CPU卡复位成功");
  ok("cpuApdu", R"("apdu":"0084000008")", "APDU指令执行成功");
  ok("cpuPowerOff", "", "CPU卡下电成功");

  // Contactless CPU card: SELECT 2PAY.SYS.DDF01.
  ok("mcardPowerOn", "", "CPU卡非接触式上电成功");
  json select = ok("mcardRun", R"("apdu":"00A404000E325041592E5359532E444446303100")",
                   "CPU卡非接触式APDU执行成功");
  EXPECT_EQ(select["retData"]["sw1"], "90");
  EXPECT_EQ(select["retData"]["sw2"], "00");
  EXPECT_EQ(select["retData"]["response"].get<std::string>().substr(0, 2), "6F");

  // M1: find, authenticate with the default key, write and read back, value block.
  ok("cardM1Find", "", "M1卡寻卡成功");
  // Block 4 lies in sector 1 at four blocks per sector (4 / 4 = 1). The same arithmetic puts
  // blocks 8 and 9 in sector 2 in the next test.
  EXPECT_EQ(ok("cardM1Auth", R"("addr":"4","key":"FFFFFFFFFFFF","keyType":"A")", "M1卡认证成功")
                ["retData"]["sector"],
            1);
  ok("cardM1Write", R"("addr":"5","data":"0123456789ABCDEF0123456789ABCDEF")", "M1卡写入成功");
  EXPECT_EQ(ok("cardM1Read", R"("addr":"5")", "M1卡读取成功")["retData"]["data"],
            "0123456789ABCDEF0123456789ABCDEF");
  ok("cardM1InitValue", R"("addr":6,"numInit":1000)", "M1卡初始化值成功");
  ok("cardM1Inc", R"("addr":6,"numValue":250)", "M1卡增值成功");
  ok("cardM1Dec", R"("addr":6,"numValue":100)", "M1卡减值成功");
  // The value block starts at 1000, gains 250 and loses 100, giving 1000 + 250 - 100 = 1150.
  EXPECT_EQ(ok("cardM1ReadValue", R"("addr":6)", "M1卡读值成功")["retData"]["value"], 1150);
  ok("cardM1Restore", R"("addr":6)", "M1卡恢复成功");
  ok("cardM1Transfer", R"("addr":6)", "M1卡传输成功");
  ok("cardM1BatchRead", "", "M1卡批量读取成功");

  // 4442/4428, sample answers.
  ok("card44PowerOn", R"("type":"4442")", "4442卡上电成功");
  ok("card44PowerOff", R"("type":"4442")", "4442卡下电成功");
  ok("card44Read", R"("type":"4442","offset":32,"size":4)", "4442卡读取成功");
  ok("card44Write", R"("type":"4442","offset":32,"size":2,"data":"1234")", "4442卡写入成功");
  ok("card44AuthPIN", R"("type":"4442","key":"FFFFFF")", "4442卡PIN认证成功");
  ok("card44EditPIN", R"("type":"4442","key":"123456")", "4442卡PIN修改成功");
  ok("card44AuthNum", R"("type":"4428")", "4428卡认证数查询成功");
  ok("card44ReadPro", R"("type":"4442","offset":0,"size":4)", "4442卡保护数据读取成功");
  ok("card44WritePro", R"("type":"4442","offset":0,"size":4)", "4442卡保护数据写入成功");

  // ISO 15693: write then read, AFI then system information.
  ok("card15693Find", "", "15693卡寻卡成功");
  ok("card15693Write", R"("addr":"3","data":"CAFEBABE")", "15693卡写入成功");
  EXPECT_EQ(ok("card15693Read", R"("addr":"3")", "15693卡读取成功")["retData"]["data"], "CAFEBABE");
  ok("card15693WriteAFI", R"("afidsiddata":"7")", "15693卡写入成功");
  // Reads back the AFI written two steps earlier, so the order of these calls matters.
  EXPECT_EQ(ok("card15693Info", "", "15693卡信息获取成功")["retData"]["afi"], "7");
  ok("card15693WriteDSFID", R"("afidsiddata":"5")", "15693卡DSFID写入成功");
  ok("card15693Lock", R"("addr":3)", "15693卡块锁定成功");
  ok("card15693LockAFI", "", "15693卡AFI锁定成功");
  ok("card15693LockDSFID", "", "15693卡DSFID锁定成功");

  json bank = ok("readBankNO", "", "银行卡号读取成功");
  EXPECT_EQ(bank["retData"]["bankNumber"], "6200000000000005");
  ok("closePort", "", "端口关闭成功");

  // std::size counts the array's entries. Because `answered` is a set, a name that is called twice
  // still counts once.
  EXPECT_EQ(answered.size(), std::size(cardtest::kActions));
  EXPECT_EQ(gateway.stop(), 0);
}

TEST(GatewayEndToEnd, FailuresReachableByRequest) {
  RunningGateway gateway;
  ASSERT_TRUE(gateway.listening()) << gateway.process().output();
  PageConnection page;
  ASSERT_TRUE(page.open(gateway.port()));

  // Nothing works before the port is open.
  struct Case {
    const char* request;
    const char* info;
  } closed[] = {
      {R"({"_act":"beep"})", "蜂鸣器响应失败"},
      {R"({"_act":"openAnt"})", "天线打开失败"},
      {R"({"_act":"closeAnt"})", "天线关闭失败"},
      {R"({"_act":"serialNum"})", "序列号获取失败"},
      {R"({"_act":"readIDCard"})", "读取身份证失败"},
      {R"({"_act":"readIDCardEX"})", "读取身份证失败"},
      {R"({"_act":"cpuPowerOn"})", "CPU卡上电失败"},
      {R"({"_act":"cpuReset"})", "CPU卡复位失败"},
      {R"({"_act":"mcardPowerOn"})", "CPU卡非接触式上电失败"},
      {R"({"_act":"mcardRun","apdu":"00A40400"})", "CPU卡非接触式APDU执行失败"},
      {R"({"_act":"cardM1Find"})", "M1卡寻卡失败"},
      {R"({"_act":"cardM1Auth","addr":4,"key":"FFFFFFFFFFFF","keyType":"A"})", "M1卡认证失败"},
      {R"({"_act":"card15693Find"})", "15693卡寻卡失败"},
      {R"({"_act":"card15693Info"})", "15693卡信息获取失败"},
      {R"({"_act":"card15693WriteAFI","afidsiddata":"1"})", "15693卡写入失败"},
      {R"({"_act":"readBankNO"})", "激活卡片失败"},
      {R"({"_act":"openPort","port":"7"})", "端口打开失败"},
  };
  // Every action here fails before openPort with code 400 and its own failure text. openPort
  // itself fails only because of the explicit port "7".
  for (const Case& c : closed) {
    json r = page.call(c.request);
    EXPECT_EQ(r["code"], 400) << c.request;
    EXPECT_EQ(r["info"], c.info) << c.request;
  }

  // The port must be open and the card found before authentication can be tried, so each of these
  // steps is asserted.
  ASSERT_EQ(page.act("openPort")["code"], 0);
  ASSERT_EQ(page.act("cardM1Find")["code"], 0);
  // Wrong key, then a block of a sector nobody authenticated.
  EXPECT_EQ(page.raw(R"({"_act":"cardM1Auth","_tflag":"k","addr":"8","key":"A0A1A2A3A4A5","keyType":"B"})"),
            R"({"_act":"cardM1Auth","_tflag":"k","code":400,"info":"M1卡认证失败","functionName":"cardM1Auth","retData":{"authenticated":false,"sector":2,"keyType":"B"}})");
  // Block 9 is in sector 2, which the wrong-key attempt just left unauthenticated. Its read, write
  // and value read all fail.
  EXPECT_EQ(page.act("cardM1Read", R"("addr":"9")")["info"], "M1卡读取失败");
  EXPECT_EQ(page.act("cardM1Write", R"("addr":"9","data":"00112233445566778899AABBCCDDEEFF")")["info"], "M1卡写入失败");
  EXPECT_EQ(page.act("cardM1ReadValue", R"("addr":"9")")["info"], "M1卡读值失败");
  // Refusals before the library.
  EXPECT_EQ(page.act("cardM1Write", R"("addr":"9","data":"0011")")["info"], "M1卡数据长度错误");
  EXPECT_EQ(page.act("cardM1Write", R"("data":"00112233445566778899AABBCCDDEEFF")")["info"], "M1卡缺少地址参数");
  EXPECT_EQ(page.act("card15693Write", R"("addr":"1","data":"01")")["info"], "15693卡数据长度错误");
  // Address 200 lies beyond the card, so the read fails rather than returning data.
  EXPECT_EQ(page.act("card15693Read", R"("addr":"200")")["info"], "15693卡读取失败");
  // The paging test finds 64 blocks numbered 0 to 63, so a start at 64 falls outside the card.
  EXPECT_EQ(page.act("cardM1BatchRead", R"("startAddr":64)")["info"], "超出卡片数据范围");
  EXPECT_EQ(page.act("readSci", R"("page":4)")["info"], "无效的页码参数");

  // Dispatch errors, byte for byte.
  EXPECT_EQ(page.raw(R"({"_tflag":9})"),
            R"({"_act":"error","_tflag":9,"code":400,"info":"Missing _act parameter","functionName":"error"})");
  // Action names are matched case-sensitively: "ReadIDCard" is unknown, while "readIDCard"
  // succeeds above.
  EXPECT_EQ(page.raw(R"({"_act":"ReadIDCard"})"),
            R"({"_act":"ReadIDCard","code":404,"info":"Unknown action: ReadIDCard","functionName":"ReadIDCard"})");

  // A failed strict conversion: the fixed reply, and the connection goes on.
  EXPECT_EQ(page.raw(R"({"_act":"cardM1Auth"})"), kInternalError);
  EXPECT_EQ(page.raw(R"({"_act":"card15693WriteAFI","afidsiddata":"E0"})"), kInternalError);
  EXPECT_EQ(page.raw(R"({"_act":"readSci","page":"x"})"), kInternalError);
  // A normal request after three fixed error replies shows the connection stayed usable. It also
  // shows `_tflag` is echoed back as a number.
  EXPECT_EQ(page.act("beep", R"("_tflag":12)")["_tflag"], 12);
  EXPECT_EQ(gateway.stop(), 0);
}

TEST(GatewayEndToEnd, PagingWithMore) {
  RunningGateway gateway;
  ASSERT_TRUE(gateway.listening()) << gateway.process().output();
  PageConnection page;
  ASSERT_TRUE(page.open(gateway.port()));

  // Page through the whole card, 10 blocks at a time.
  int offset = 0, pages = 0, blocks = 0;
  // `nextOffset` from each reply drives the next request. With 64 blocks at 10 per page, that is
  // six full pages and one of 4, so 7 pages.
  for (;;) {
    json r = page.act("cardM1BatchRead",
                      R"("startAddr":0,"batchSize":10,"offset":)" + std::to_string(offset));
    ASSERT_EQ(r["code"], 0) << r;
    const json& d = r["retData"];
    for (const json& block : d["blocks"]) EXPECT_EQ(block["address"], blocks++);
    ++pages;
    offset = d["nextOffset"];
    // Stops once `_more` reaches 0. The ASSERT below fails the test if `_more` never drops,
    // instead of looping forever.
    if (d["_more"] == 0) break;
    ASSERT_LT(pages, 10);
  }
  EXPECT_EQ(pages, 7);
  EXPECT_EQ(blocks, 64);

  // readSci has three pages, with `_more` set to 1 on pages 1 and 2 and 0 on page 3. Page 4 was
  // refused as invalid in the previous test.
  for (int p = 1; p <= 3; ++p) {
    json r = page.act("readSci", R"("page":)" + std::to_string(p));
    EXPECT_EQ(r["retData"]["page"], p);
    EXPECT_EQ(r["retData"]["_more"], p < 3 ? 1 : 0);
  }
  EXPECT_EQ(gateway.stop(), 0);
}

TEST(GatewayEndToEnd, CardsOffTheReader) {
  // Every card type is turned off in the profile, so the port and the reader work but no card is
  // present.
  ProfiledGateway gateway(
      "[cards]\nidcard = false\nm1 = false\ncpu_contact = false\ncpu_contactless = false\n"
      "iso15693 = false\nbank = false\n");
  ASSERT_TRUE(gateway.listening()) << gateway.output();
  PageConnection page;
  ASSERT_TRUE(page.open(gateway.port()));
  ASSERT_EQ(page.act("openPort")["code"], 0);
  struct Case {
    const char* request;
    const char* info;
    const char* retData;
  } cases[] = {
      {R"({"_act":"readIDCard"})", "读取身份证失败", nullptr},
      {R"({"_act":"cpuPowerOn"})", "CPU卡上电失败", R"({"atr":"","powered":false})"},
      {R"({"_act":"cpuReset"})", "CPU卡复位失败", R"({"atr":"","reset":false})"},
      {R"({"_act":"mcardPowerOn"})", "CPU卡非接触式上电失败", R"({"atr":"","powered":false})"},
      {R"({"_act":"cardM1Find"})", "M1卡寻卡失败", R"({"uid":"","found":false})"},
      {R"({"_act":"card15693Find"})", "15693卡寻卡失败", R"({"uid":"","found":false})"},
      {R"({"_act":"card15693Read","addr":1})", "15693卡读取失败", R"({"address":1,"data":""})"},
      {R"({"_act":"card15693Write","addr":1,"data":"01020304"})", "15693卡写入失败", R"({"address":1,"written":false})"},
      {R"({"_act":"readBankNO"})", "激活卡片失败", nullptr},
  };
  for (const Case& c : cases) {
    json r = page.call(c.request);
    EXPECT_EQ(r["code"], 400) << c.request;
    EXPECT_EQ(r["info"], c.info) << c.request;
    // A null retData means only code and info are checked for that action. Otherwise the whole
    // retData object must match, which pins the empty uid, atr and data fields.
    if (c.retData != nullptr) {
      EXPECT_EQ(r["retData"], json::parse(c.retData)) << c.request;
    }
  }
  // The reader itself still answers.
  EXPECT_EQ(page.act("beep")["code"], 0);
}

TEST(GatewayEndToEnd, HostileValuesKeepEveryReplyValidAndTheConnectionOpen) {
  RunningGateway gateway;
  ASSERT_TRUE(gateway.listening()) << gateway.process().output();
  PageConnection page;
  ASSERT_TRUE(page.open(gateway.port()));
  ASSERT_EQ(page.act("openPort")["code"], 0);
  // Every action is tried with every hostile value on one connection. The only check is that each
  // reply parses as an object, and ASSERT stops at the first action and value pair that breaks
  // this.
  for (const char* action : cardtest::kActions) {
    for (const char* value : cardtest::kValues) {
      json r = page.call(cardtest::hostileRequest(action, value));
      ASSERT_TRUE(r.is_object()) << action << " " << value;
    }
  }
  // closePort was among them: open it again, and the reader still answers.
  EXPECT_EQ(page.act("openPort")["code"], 0);
  // The beep succeeds only because the port was reopened on the line before.
  EXPECT_EQ(page.act("beep", R"("_tflag":1)")["code"], 0);
  EXPECT_EQ(gateway.stop(), 0);
}

}  // namespace

#endif  // PELLAVOX_EXE
