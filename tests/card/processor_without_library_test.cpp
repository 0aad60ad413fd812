// The processor with a wrapper that has loaded no library: the "未加载动态库"
// replies (the running gateway refuses to start without a library, so only
// here), the actions that answer without it, dispatch and connection events.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "card/card_reader_processor.h"
#include "card/request_fields.h"
#include "service/server_settings.h"
#include "reply_check.h"

namespace {

using nlohmann::json;

// Fixture with default settings and a default-constructed KelboSDK that is never given a library.
// Because members are destroyed in reverse order, the processor goes before sdk.
class ProcessorWithoutLibrary : public ::testing::Test {
 protected:
  // setDefaults must run before rebuild, because the capability list is read from config when the
  // processor is made.
  ProcessorWithoutLibrary() {
    setDefaults(config);
    rebuild();
  }

  // The processor takes the module list when it is made: a new one after
  // the flags change.
  void rebuild() { processor = std::make_unique<CardReaderProcessor>(capabilityList(config), sdk); }

  // As the server passes events on; what the client would be sent lands in `sent`.
  void connection(const std::string& id, bool connected) {
    // On disconnect the returned text is empty, as the second call in WelcomeFollowsTheModuleFlags
    // shows, so only non-empty welcomes are recorded.
    std::string welcome = processor->onClientConnection(id, connected);
    if (!welcome.empty()) sent.emplace_back(id, welcome);
  }
  void message(const std::string& id, const std::string& text) {
    // Every reply is recorded, including the fixed 500 text, so tests can count replies against
    // requests.
    sent.emplace_back(id, processor->onClientMessage(id, text));
  }

  // The reply must parse as JSON before its text is returned for exact comparison.
  std::string run(const std::string& request) {
    std::string reply = processor->processMessage(request);
    cardtest::parseReply(reply);
    return reply;
  }

  ServiceConfig config;
  KelboSDK sdk;
  std::unique_ptr<CardReaderProcessor> processor;
  // Each entry is the client id and the text that client would receive.
  std::vector<std::pair<std::string, std::string>> sent;
};

// Each library action must answer with code 400, the not-loaded info, and `_tflag` 3 echoed as a
// number. Fields such as "abc", "zz", "x" and "E0" would fail a strict conversion, so these
// replies also show the library check runs first.
TEST_F(ProcessorWithoutLibrary, LibraryActionsAnswerNotLoaded) {
  // Field checks that come after the library check must not get in first
  // (cardM1Auth and card15693WriteAFI would otherwise fail their conversion).
  const char* requests[] = {
      R"({"_act":"readIDCard","_tflag":3})",
      R"({"_act":"readIDCardEX","_tflag":3})",
      R"({"_act":"cpuPowerOn","_tflag":3})",
      R"({"_act":"cpuApdu","_tflag":3,"apdu":"00A40400"})",
      R"({"_act":"cpuReset","_tflag":3})",
      R"({"_act":"mcardPowerOn","_tflag":3})",
      R"({"_act":"mcardRun","_tflag":3,"apdu":"00A40400"})",
      R"({"_act":"cardM1Find","_tflag":3})",
      R"({"_act":"cardM1Auth","_tflag":3,"addr":"abc"})",
      R"({"_act":"cardM1Read","_tflag":3})",
      R"({"_act":"cardM1Write","_tflag":3,"addr":"4","data":"zz"})",
      R"({"_act":"cardM1Inc","_tflag":3,"addr":"4","numValue":"x"})",
      R"({"_act":"cardM1Dec","_tflag":3})",
      R"({"_act":"cardM1ReadValue","_tflag":3})",
      R"({"_act":"cardM1InitValue","_tflag":3})",
      R"({"_act":"card15693Find","_tflag":3})",
      R"({"_act":"card15693Read","_tflag":3})",
      R"({"_act":"card15693Write","_tflag":3})",
      R"({"_act":"card15693WriteAFI","_tflag":3,"afidsiddata":"E0"})",
      R"({"_act":"card15693Info","_tflag":3})",
      R"({"_act":"serialNum","_tflag":3})",
      R"({"_act":"closeAnt","_tflag":3})",
      R"({"_act":"openAnt","_tflag":3})",
      R"({"_act":"beep","_tflag":3})",
      R"({"_act":"readBankNO","_tflag":3})",
  };
  for (const char* request : requests) {
    // The action is taken by the same text search the processor uses, so the expected reply uses
    // the same name.
    const std::string act = getRequestField(request, "_act");
    EXPECT_EQ(run(request), "{\"_act\":\"" + act +
                                "\",\"_tflag\":3,\"code\":400,\"info\":\"未加载动态库\","
                                "\"functionName\":\"" +
                                act + "\"}");
  }
  // The port actions call without asking; the unbound call fails them.
  EXPECT_EQ(run(R"({"_act":"openPort"})"),
            R"({"_act":"openPort","code":400,"info":"端口打开失败","functionName":"openPort"})");
  // With no library these calls fail, so the reply is the port-failure text rather than the
  // not-loaded one.
  EXPECT_EQ(run(R"({"_act":"closePort"})"),
            R"({"_act":"closePort","code":400,"info":"端口关闭失败","functionName":"closePort"})");
  // Parameter checks of the CPU family come before the library check.
  EXPECT_EQ(json::parse(run(R"({"_act":"mcardRun"})"))["info"], "缺少APDU参数");
  // A missing apdu gives different texts in the two CPU actions: "missing APDU" for mcardRun and
  // "APDU parameter error" for cpuApdu.
  EXPECT_EQ(json::parse(run(R"({"_act":"cpuApdu"})"))["info"], "APDU指令参数错误");
}

// These replies are built without calling the library. Numeric fields go through the numeric echo,
// so quoted "5" comes back as 5 and a missing addr as "". A page outside 1..3 gets a 400.
TEST_F(ProcessorWithoutLibrary, SampleActionsAnswerWithoutALibrary) {
  struct Case {
    const char* request;
    const char* reply;
  } cases[] = {
      {R"({"_act":"cpuPowerOff"})",
       R"({"_act":"cpuPowerOff","code":0,"info":"CPU卡下电成功","functionName":"cpuPowerOff","retData":{"powered":false}})"},
      {R"({"_act":"card44PowerOn"})",
       R"({"_act":"card44PowerOn","code":0,"info":"卡上电成功","functionName":"card44PowerOn","retData":{"type":"","powered":true,"atr":"3B0400"}})"},
      {R"({"_act":"card44PowerOn","type":"4442"})",
       R"({"_act":"card44PowerOn","code":0,"info":"4442卡上电成功","functionName":"card44PowerOn","retData":{"type":"4442","powered":true,"atr":"3B04444200"}})"},
      {R"({"_act":"card44PowerOff","type":"4428"})",
       R"({"_act":"card44PowerOff","code":0,"info":"4428卡下电成功","functionName":"card44PowerOff","retData":{"type":"4428","powered":false}})"},
      {R"({"_act":"card44Read","type":"4442","offset":32,"size":4})",
       R"({"_act":"card44Read","code":0,"info":"4442卡读取成功","functionName":"card44Read","retData":{"type":"4442","offset":32,"size":4,"data":"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"}})"},
      {R"({"_act":"card44Write","type":"4442","offset":0,"size":2,"data":"1234"})",
       R"({"_act":"card44Write","code":0,"info":"4442卡写入成功","functionName":"card44Write","retData":{"type":"4442","offset":0,"size":2,"written":true}})"},
      {R"({"_act":"card44AuthPIN","type":"4442"})",
       R"({"_act":"card44AuthPIN","code":0,"info":"4442卡PIN认证成功","functionName":"card44AuthPIN","retData":{"type":"4442","authenticated":true,"remainingAttempts":3}})"},
      {R"({"_act":"card44EditPIN","type":"4442","key":"FFFFFF"})",
       R"({"_act":"card44EditPIN","code":0,"info":"4442卡PIN修改成功","functionName":"card44EditPIN","retData":{"type":"4442","pinChanged":true}})"},
      {R"({"_act":"card44AuthNum","type":"4442"})",
       R"({"_act":"card44AuthNum","code":0,"info":"4442卡认证数查询成功","functionName":"card44AuthNum","retData":{"type":"4442","authNumber":3,"remainingAttempts":3}})"},
      {R"({"_act":"card44ReadPro","type":"4442","offset":0,"size":16})",
       R"({"_act":"card44ReadPro","code":0,"info":"4442卡保护数据读取成功","functionName":"card44ReadPro","retData":{"type":"4442","offset":0,"size":16,"data":"00112233445566778899AABBCCDDEEFF","protected":true}})"},
      {R"({"_act":"card44WritePro","type":"4442","offset":0,"size":4})",
       R"({"_act":"card44WritePro","code":0,"info":"4442卡保护数据写入成功","functionName":"card44WritePro","retData":{"type":"4442","offset":0,"size":4,"written":true,"protected":true}})"},
      // offset/size missing or not numbers: JSON strings instead of broken JSON.
      {R"({"_act":"card44Read","type":"4442"})",
       R"({"_act":"card44Read","code":0,"info":"4442卡读取成功","functionName":"card44Read","retData":{"type":"4442","offset":"","size":"","data":"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"}})"},
      {R"({"_act":"cardM1Restore","addr":5})",
       R"({"_act":"cardM1Restore","code":0,"info":"M1卡恢复成功","functionName":"cardM1Restore","retData":{"address":5,"restored":true}})"},
      {R"({"_act":"cardM1Transfer","addr":"5"})",
       R"({"_act":"cardM1Transfer","code":0,"info":"M1卡传输成功","functionName":"cardM1Transfer","retData":{"address":5,"transferred":true}})"},
      {R"({"_act":"cardM1Restore"})",
       R"({"_act":"cardM1Restore","code":0,"info":"M1卡恢复成功","functionName":"cardM1Restore","retData":{"address":"","restored":true}})"},
      {R"({"_act":"card15693WriteDSFID"})",
       R"({"_act":"card15693WriteDSFID","code":0,"info":"15693卡DSFID写入成功","functionName":"card15693WriteDSFID","retData":{"dsfid":"","written":true}})"},
      {R"({"_act":"card15693Lock","addr":3})",
       R"({"_act":"card15693Lock","code":0,"info":"15693卡块锁定成功","functionName":"card15693Lock","retData":{"address":3,"locked":true}})"},
      {R"({"_act":"card15693LockAFI"})",
       R"({"_act":"card15693LockAFI","code":0,"info":"15693卡AFI锁定成功","functionName":"card15693LockAFI","retData":{"afiLocked":true}})"},
      {R"({"_act":"card15693LockDSFID"})",
       R"({"_act":"card15693LockDSFID","code":0,"info":"15693卡DSFID锁定成功","functionName":"card15693LockDSFID","retData":{"dsfidLocked":true}})"},
      {R"({"_act":"voice","text":"hello"})",
       R"({"_act":"voice","code":0,"info":"语音播报成功","functionName":"voice","retData":{"text":"hello","played":true,"duration":2000}})"},
      {R"({"_act":"voice"})",
       R"({"_act":"voice","code":0,"info":"语音播报成功","functionName":"voice","retData":{"text":"","played":true,"duration":2000}})"},
      {R"({"_act":"magWrite","track1":"x"})",
       R"({"_act":"magWrite","code":0,"info":"磁条卡写入成功","functionName":"magWrite","retData":{"written":true,"tracks":3}})"},
      {R"({"_act":"getCapabilities"})",
       R"({"_act":"getCapabilities","code":0,"info":"获取设备能力成功","functionName":"getCapabilities","retData":{"version":"1.0.0","capabilities":["device","idcard"]}})"},
      {R"({"_act":"readSci","page":4})",
       R"({"_act":"readSci","code":400,"info":"无效的页码参数","functionName":"readSci"})"},
  };
  // Whole replies are compared byte for byte, which also pins the field order and the Chinese info
  // texts.
  for (const Case& c : cases) EXPECT_EQ(run(c.request), c.reply);
}

// The first block is startAddr plus offset, so 0+50 gives 50 and "10"+"-5" gives 5. The count is
// batchSize (4 by default), capped at the blocks left, so startAddr 63 gives 1. remainingBlocks is
// 64 minus first block minus count, and nextOffset is offset plus count, so -5+2 gives -3. `_more`
// is 1 while blocks remain.
TEST_F(ProcessorWithoutLibrary, BatchReadPages) {
  struct Case {
    const char* fields;
    int start, count, remaining, next, more;
  } cases[] = {
      {"", 0, 4, 60, 4, 1},
      {R"(,"startAddr":60)", 60, 4, 0, 4, 0},
      {R"(,"startAddr":0,"batchSize":10,"offset":50)", 50, 10, 4, 60, 1},
      {R"(,"batchSize":0)", 0, 0, 64, 0, 1},
      {R"(,"startAddr":63)", 63, 1, 0, 1, 0},
      {R"(,"startAddr":"10","offset":"-5","batchSize":"2")", 5, 2, 57, -3, 1},
  };
  for (const Case& c : cases) {
    json j = json::parse(run(std::string(R"({"_act":"cardM1BatchRead")") + c.fields + "}"));
    const json& d = j["retData"];
    EXPECT_EQ(j["code"], 0) << c.fields;
    EXPECT_EQ(d["startAddr"], c.start) << c.fields;
    EXPECT_EQ(d["batchSize"], c.count) << c.fields;
    EXPECT_EQ(d["totalBlocks"], 64);
    EXPECT_EQ(d["remainingBlocks"], c.remaining) << c.fields;
    EXPECT_EQ(d["nextOffset"], c.next) << c.fields;
    EXPECT_EQ(d["_more"], c.more) << c.fields;
    // Blocks are listed in order, one address after another from the first block.
    ASSERT_EQ(d["blocks"].size(), static_cast<std::size_t>(c.count));
    for (int i = 0; i < c.count; ++i) EXPECT_EQ(d["blocks"][i]["address"], c.start + i);
  }
  // Block 4's sixteen bytes run from 0x40 to 0x4F, that is, the block number times 16 plus each
  // byte's index.
  EXPECT_EQ(json::parse(run(R"({"_act":"cardM1BatchRead","startAddr":4,"batchSize":1})"))
                ["retData"]["blocks"][0]["data"],
            "404142434445464748494A4B4C4D4E4F");
  // Beyond the card, and (departure) negative addresses and sizes.
  for (const char* fields : {R"("startAddr":64)", R"("startAddr":30,"offset":34)",
                             R"("startAddr":-1)", R"("offset":-8)", R"("batchSize":-1)",
                             R"("startAddr":2147483647,"offset":2147483647)"}) {
    // All of these fail the same range check: a first block at 64 (64 itself or 30+34), a negative
    // first block, a negative size, and the INT_MAX+INT_MAX sum. The sum case gets the 400 reply
    // rather than a wrapped address.
    EXPECT_EQ(run(std::string(R"({"_act":"cardM1BatchRead",)") + fields + "}"),
              R"({"_act":"cardM1BatchRead","code":400,"info":"超出卡片数据范围","functionName":"cardM1BatchRead"})")
        << fields;
  }
}

// Pages 1 and 2 set `_more` to 1 and page 3 sets it to 0. A missing page reads as page 1, and a
// quoted "2" is accepted.
TEST_F(ProcessorWithoutLibrary, SocialSecurityPagesAndSamples) {
  for (int page = 1; page <= 3; ++page) {
    json j = json::parse(run(R"({"_act":"readSci","page":)" + std::to_string(page) + "}"));
    EXPECT_EQ(j["info"], "社保卡读取成功");
    EXPECT_EQ(j["retData"]["page"], page);
    EXPECT_EQ(j["retData"]["totalPages"], 3);
    EXPECT_EQ(j["retData"]["_more"], page < 3 ? 1 : 0);
  }
  json first = json::parse(run(R"({"_act":"readSci"})"))["retData"];
  EXPECT_EQ(first["page"], 1);
  EXPECT_EQ(first["idNumber"].get<std::string>().size(), 18u);
  EXPECT_EQ(first["socialSecurityNumber"].get<std::string>().size(), 11u);
  json second = json::parse(run(R"({"_act":"readSci","page":"2"})"))["retData"];
  EXPECT_EQ(second["medicalHistory"].size(), 2u);
  EXPECT_EQ(second["emergencyPhone"].get<std::string>().size(), 11u);

  json tracks = json::parse(run(R"({"_act":"magRead"})"))["retData"];
  const std::string track1 = tracks["track1"], track2 = tracks["track2"];
  ASSERT_EQ(track1.substr(0, 2), "%B");
  // The account is the digits between "%B" and the first '^' of track 1. Track 2 must start with
  // the same digits, up to its '='.
  const std::string account = track1.substr(2, track1.find('^') - 2);
  EXPECT_EQ(track2.substr(0, track2.find('=')), account);
  EXPECT_EQ(track1.back(), '?');
  EXPECT_EQ(track2.back(), '?');
  EXPECT_EQ(tracks["track3"].get<std::string>().back(), '?');
  // Going from the rightmost digit, every second digit is doubled, and 9 is subtracted when the
  // result passes 9 (a 7 gives 14, then 5). The sum must then be a multiple of 10.
  int sum = 0;  // Luhn
  for (std::size_t i = 0; i < account.size(); ++i) {
    int d = account[account.size() - 1 - i] - '0';
    if (i % 2 == 1) d = d * 2 > 9 ? d * 2 - 9 : d * 2;
    sum += d;
  }
  EXPECT_EQ(sum % 10, 0) << account;

  json version = json::parse(run(R"({"_act":"version"})"));
  EXPECT_EQ(version["info"], "版本信息获取成功");
  // "Sep  6 2025 23:18:15": month, blank-padded day, year, time.
  const std::string stamp = version["retData"]["buildDate"];
  // 'A' stands for an uppercase letter, 'a' for a lowercase one and 'd' for a digit. Only position
  // 4, the first day digit, may also be a blank.
  const std::string shape = "Aaa dd dddd dd:dd:dd";
  ASSERT_EQ(stamp.size(), shape.size()) << stamp;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    const char c = stamp[i];
    const bool fits = shape[i] == 'A'   ? (c >= 'A' && c <= 'Z')
                      : shape[i] == 'a' ? (c >= 'a' && c <= 'z')
                      : shape[i] == 'd' ? ((c >= '0' && c <= '9') || (i == 4 && c == ' '))
                                        : c == shape[i];
    EXPECT_TRUE(fits) << stamp << " at " << i;
  }
  EXPECT_EQ(version["retData"]["hardware"], "VQT300");
  EXPECT_EQ(version["retData"]["manufacturer"], "Velqor Inc.");
}

// Without `_act` the reply uses the action "error" but still echoes the tag. A blank before the
// colon hides `_act`, so that request is also treated as missing. Action names are case-sensitive.
// A bare 123 is echoed as the string "123".
TEST_F(ProcessorWithoutLibrary, DispatchErrors) {
  EXPECT_EQ(run(R"({"_tflag":9})"),
            R"({"_act":"error","_tflag":9,"code":400,"info":"Missing _act parameter","functionName":"error"})");
  EXPECT_EQ(run(R"({"_act" : "beep"})"),
            R"({"_act":"error","code":400,"info":"Missing _act parameter","functionName":"error"})");
  EXPECT_EQ(run(R"({"_act":"ReadIDCard","_tflag":1})"),
            R"({"_act":"ReadIDCard","_tflag":1,"code":404,"info":"Unknown action: ReadIDCard","functionName":"ReadIDCard"})");
  EXPECT_EQ(run(R"({"_act":123})"),
            R"({"_act":"123","code":404,"info":"Unknown action: 123","functionName":"123"})");
  // The first 34 characters cover the tag, which shows it comes right before code.
  EXPECT_EQ(run(R"({"_act":"beep","_tflag":42})").substr(0, 34), R"({"_act":"beep","_tflag":42,"code":)");
  EXPECT_EQ(json::parse(run(R"({"_act":"beep","_tflag":"abc"})"))["_tflag"], "abc");
  // The reader stops at the exponent, so -1.5e3 is echoed as -1.5.
  EXPECT_EQ(json::parse(run(R"({"_act":"beep","_tflag":-1.5e3})"))["_tflag"], -1.5);
}

// The welcome lists the capabilities the processor was built with. Turning off device and idcard
// and rebuilding leaves an empty list.
TEST_F(ProcessorWithoutLibrary, WelcomeFollowsTheModuleFlags) {
  connection("client_1_1000", true);
  connection("client_1_1000", false);  // nothing sent
  config.module_device = config.module_idcard = false;
  // Changing config alone does not affect a processor that already exists; rebuild is needed.
  rebuild();
  connection("client_2_2000", true);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].first, "client_1_1000");
  EXPECT_EQ(sent[0].second,
            R"({"_act":"welcome","code":0,"info":"Connected to Card Reader Service","functionName":"welcome","retData":{"version":"1.0.0","capabilities":["device","idcard"]}})");
  EXPECT_EQ(sent[1].second,
            R"({"_act":"welcome","code":0,"info":"Connected to Card Reader Service","functionName":"welcome","retData":{"version":"1.0.0","capabilities":[]}})");
  config.module_cpu_contact = config.module_other = config.module_m1card = true;
  rebuild();
  // The list comes out as cpu-contact, m1card, other, not in the order the flags were set.
  EXPECT_EQ(json::parse(run(R"({"_act":"getCapabilities"})"))["retData"]["capabilities"],
            json({"cpu-contact", "m1card", "other"}));
}

// Page "abc" and an offset past the int range make the handlers throw. onClientMessage turns each
// throw into the fixed 500 text, with code first and no tag. The processor then still answers the
// next request.
TEST_F(ProcessorWithoutLibrary, ExceptionsBecomeTheFixedReply) {
  const std::string internalError = R"({"code":500,"info":"Internal server error","_act":"error"})";
  message("c1", R"({"_act":"readSci","page":"abc","_tflag":1})");
  message("c1", R"({"_act":"cardM1BatchRead","offset":"99999999999"})");
  message("c1", R"({"_act":"beep","_tflag":2})");  // still answered
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].second, internalError);
  EXPECT_EQ(sent[1].second, internalError);
  EXPECT_EQ(json::parse(sent[2].second)["_tflag"], 2);
}

}  // namespace
