// Every library-backed action against the simulated reader: success replies,
// the failure reply of each library call (forced through the simulator's
// control interface), and the refusals that never reach the library.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "reader_fixture.h"

namespace {

using cardtest::ReaderFixture;
using nlohmann::json;

// Groups the action tests. The simulator reset, the reply checks and the raw, act and call helpers
// all come from ReaderFixture.
class ReaderActions : public ReaderFixture {};

// The first request opens the default port, so the later actions run on an open reader.
TEST_F(ReaderActions, DeviceActions) {
  // raw compares the exact reply text, which pins the key order: _act, any _tflag, code, info,
  // functionName, retData last. Without a port field the reply reports port 1001.
  EXPECT_EQ(raw(R"({"_act":"openPort"})"),
            R"({"_act":"openPort","code":0,"info":"端口打开成功","functionName":"openPort","retData":{"port":"1001","opened":true}})");
  // An explicit port is echoed back as the string it was sent as.
  EXPECT_EQ(act("openPort", R"("port":"2401")")["retData"], json::parse(R"({"port":"2401","opened":true})"));
  // _tflag is echoed right after _act and keeps its numeric type.
  EXPECT_EQ(raw(R"({"_act":"beep","_tflag":7})"),
            R"({"_act":"beep","_tflag":7,"code":0,"info":"蜂鸣器响应成功","functionName":"beep","retData":{"beeped":true,"duration":200}})");
  // closeAnt runs first, so openAnt is checked after the antenna was really switched off.
  EXPECT_EQ(act("closeAnt")["retData"], json::parse(R"({"antenna":false})"));
  EXPECT_EQ(act("openAnt")["retData"], json::parse(R"({"antenna":true})"));
  json serial = act("serialNum");
  EXPECT_EQ(serial["info"], "序列号获取成功");
  // Only the serial number's presence is checked; the bank number and expiry below are fixed
  // simulator values.
  EXPECT_FALSE(serial["retData"]["serialNumber"].get<std::string>().empty());
  json bank = act("readBankNO");
  EXPECT_EQ(bank["info"], "银行卡号读取成功");
  EXPECT_EQ(bank["retData"]["bankNumber"], "6200000000000005");
  EXPECT_EQ(bank["retData"]["validThru"], "12/30");
  // closePort reports opened false and has no port key, unlike openPort.
  EXPECT_EQ(raw(R"({"_act":"closePort"})"),
            R"({"_act":"closePort","code":0,"info":"端口关闭成功","functionName":"closePort","retData":{"opened":false}})");
  // A port the reader is not on.
  EXPECT_EQ(act("openPort", R"("port":"3")")["info"], "端口打开失败");
  // A port other than the two known ones reports its baud rate.
  sim.forceStatus("ZRD_InitComm", 0);
  // With ZRD_InitComm forced to return 0, port 3 opens, and its reply gains a baudRate field of
  // 115200 that ports 1001 and 2401 do not have.
  EXPECT_EQ(act("openPort", R"("port":"3")")["retData"],
            json::parse(R"({"port":"3","opened":true,"baudRate":115200})"));
}

// Reads the basic record, then the extended one, then checks the key order, then a failed photo
// decode.
TEST_F(ReaderActions, IdentityCard) {
  openPort();
  // act splices the fields into the request, so this sends {"_act":"readIDCard","_tflag":3}.
  json id = act("readIDCard", R"("_tflag":3)");
  // ASSERT stops the test before the field checks below read a failure reply; streaming id prints
  // the whole reply.
  ASSERT_EQ(id["code"], 0) << id;
  EXPECT_EQ(id["_tflag"], 3);
  EXPECT_EQ(id["info"], "读取身份证成功");
  const json& d = id["retData"];
  EXPECT_EQ(d["document_type"], "1");
  EXPECT_EQ(d["name"], "测试样例");
  EXPECT_EQ(d["idNumber"].get<std::string>().size(), 18u);
  const std::string photo = d["photoBase64"];
  // The Base64 text length is compared exactly, so any change in the photo's size shows up here.
  EXPECT_EQ(photo.size(), 51820u);
  const std::string bmp = cardtest::base64Decode(photo);
  // The two 4-byte fields read at offsets 18 and 22 end at byte 26. In a BMP header they hold the
  // width and height, so the photo must be 102 by 126.
  ASSERT_GE(bmp.size(), 26u);
  EXPECT_EQ(bmp.substr(0, 2), "BM");
  EXPECT_EQ(cardtest::le32(bmp, 18), 102u);
  EXPECT_EQ(cardtest::le32(bmp, 22), 126u);
  // The plain read leaves the fingerprint key out entirely rather than sending it empty.
  EXPECT_FALSE(d.contains("fingerprint"));

  json ex = act("readIDCardEX");
  ASSERT_EQ(ex["code"], 0);
  // Fingerprint data is checked only by the length of its Base64 text.
  EXPECT_EQ(ex["retData"]["fingerprint"].get<std::string>().size(), 1368u);
  EXPECT_EQ(ex["retData"]["extended"], true);
  // The keys in their fixed order.
  const std::string text = raw(R"({"_act":"readIDCardEX"})");
  const char* keys[] = {"document_type", "name", "gender", "ethnic_group", "birth", "address",
                        "idNumber", "issuing_authority", "validity_date_from",
                        "validity_date_to", "photoBase64", "fingerprint", "extended"};
  // Each search starts at the previous key's position, so a key that appears only earlier in the
  // text gives npos; the keys must come in the listed order.
  std::size_t at = 0;
  for (const char* key : keys) {
    std::size_t next = text.find(std::string("\"") + key + "\":", at);
    // Streaming key names the first key that is missing or out of order.
    ASSERT_NE(next, std::string::npos) << key;
    at = next;
  }

  // A photo that fails to decode is left empty, not reported.
  sim.forceStatus("ZRD_DecodeIDCardPhoto", KELBO_ERR_NO_DATA);
  // Only the photo decode is forced to fail, so the read still gives code 0, with photoBase64
  // present as an empty string.
  json noPhoto = act("readIDCard");
  EXPECT_EQ(noPhoto["code"], 0);
  EXPECT_EQ(noPhoto["retData"]["photoBase64"], "");
}

TEST_F(ReaderActions, IdentityCardWithoutFingerprints) {
  const std::string profile = ::testing::TempDir() + "no_fingerprints.conf";
  // The temporary ofstream is flushed and closed at the end of the statement, so the file is
  // complete before loadProfile reads it.
  std::ofstream(profile) << "[idcard]\nfingerprints = false\n";
  ASSERT_EQ(sim.loadProfile(profile), 0);
  openPort();
  json ex = act("readIDCardEX");
  EXPECT_EQ(ex["code"], 0);
  // With fingerprints off, the extended read still sends the fingerprint key, empty, and reports
  // extended false.
  EXPECT_EQ(ex["retData"]["fingerprint"], "");
  EXPECT_EQ(ex["retData"]["extended"], false);
  // A profile with no settings must also load with status 0.
  const std::string empty = ::testing::TempDir() + "default_deck.conf";
  std::ofstream(empty) << "\n";
  EXPECT_EQ(sim.loadProfile(empty), 0);
}

TEST_F(ReaderActions, CpuCards) {
  openPort();
  json on = act("cpuPowerOn");
  EXPECT_EQ(on["info"], "CPU卡上电成功");
  EXPECT_EQ(on["retData"]["powered"], true);
  // Only the first four hex digits of the simulator's ATR are pinned.
  EXPECT_EQ(on["retData"]["atr"].get<std::string>().substr(0, 4), "3B6C");
  json reset = act("cpuReset");
  // A reset returns the same ATR as the power-on.
  EXPECT_EQ(reset["retData"]["atr"], on["retData"]["atr"]);
  EXPECT_EQ(reset["retData"]["reset"], true);
  EXPECT_EQ(reset["info"], "CPU卡复位成功");

  json contactless = act("mcardPowerOn");
  EXPECT_EQ(contactless["info"], "CPU卡非接触式上电成功");
  EXPECT_FALSE(contactless["retData"]["atr"].get<std::string>().empty());
  // SELECT 2PAY.SYS.DDF01: file control information and 90 00.
  json select = act("mcardRun", R"("apdu":"00 A4 04 00 0E 32 50 41 59 2E 53 59 53 2E 44 44 46 30 31 00")");
  ASSERT_EQ(select["code"], 0) << select;
  EXPECT_EQ(select["info"], "CPU卡非接触式APDU执行成功");
  // The command is echoed exactly as sent, blanks included.
  EXPECT_EQ(select["retData"]["command"], "00 A4 04 00 0E 32 50 41 59 2E 53 59 53 2E 44 44 46 30 31 00");
  EXPECT_EQ(select["retData"]["response"].get<std::string>().substr(0, 2), "6F");
  // mcardRun reports the status words as hex strings.
  EXPECT_EQ(select["retData"]["sw1"], "90");
  EXPECT_EQ(select["retData"]["sw2"], "00");

  // Here sw1 and sw2 are numbers, 144 (0x90) and 0, where mcardRun gives the strings "90" and
  // "00". The command is echoed as sent, without blanks.
  EXPECT_EQ(raw(R"({"_act":"cpuApdu","apdu":"0084000008"})"),
            R"({"_act":"cpuApdu","code":0,"info":"APDU指令执行成功","functionName":"cpuApdu","retData":{"command":"0084000008","response":"6F1A840E315041592E5359532E4444463031A5088801015F2D027A68","sw1":144,"sw2":0}})");
}

// The order matters: find, authenticate sector 1, use blocks 5 and 6 in it, then show that sector
// 2 and a wrong key fail.
TEST_F(ReaderActions, M1Flow) {
  openPort();
  json found = act("cardM1Find");
  EXPECT_EQ(found["info"], "M1卡寻卡成功");
  EXPECT_EQ(found["retData"]["found"], true);
  EXPECT_FALSE(found["retData"]["uid"].get<std::string>().empty());

  // Block 7 lies in sector 1 (7 / 4 = 1, four blocks per sector), which is the sector reported;
  // the address may be sent as a string.
  EXPECT_EQ(act("cardM1Auth", R"("addr":"7","key":"FFFFFFFFFFFF","keyType":"A")")["retData"],
            json::parse(R"({"authenticated":true,"sector":1,"keyType":"A"})"));
  // A key with blanks is accepted, and keyType is echoed in the case it was sent in.
  EXPECT_EQ(act("cardM1Auth", R"("addr":"7","key":"FF FF FF FF FF FF","keyType":"a")")["retData"]["keyType"], "a");

  // Block 5 is in the sector just authenticated; the data is 32 hex characters, 16 bytes.
  EXPECT_EQ(raw(R"({"_act":"cardM1Write","addr":5,"data":"00112233445566778899AABBCCDDEEFF"})"),
            R"({"_act":"cardM1Write","code":0,"info":"M1卡写入成功","functionName":"cardM1Write","retData":{"address":5,"written":true}})");
  EXPECT_EQ(raw(R"({"_act":"cardM1Read","addr":5})"),
            R"({"_act":"cardM1Read","code":0,"info":"M1卡读取成功","functionName":"cardM1Read","retData":{"address":5,"data":"00112233445566778899AABBCCDDEEFF"}})");
  // A quoted number comes back as a number, as pages have always read it.
  EXPECT_EQ(raw(R"({"_act":"cardM1Read","_tflag":5,"addr":"5"})"),
            R"({"_act":"cardM1Read","_tflag":5,"code":0,"info":"M1卡读取成功","functionName":"cardM1Read","retData":{"address":5,"data":"00112233445566778899AABBCCDDEEFF"}})");

  // Each value reply echoes the amount sent, not the resulting balance.
  EXPECT_EQ(act("cardM1InitValue", R"("addr":6,"numInit":100)")["retData"],
            json::parse(R"({"address":6,"initialized":true,"value":100})"));
  EXPECT_EQ(act("cardM1Inc", R"("addr":6,"numValue":50)")["retData"],
            json::parse(R"({"address":6,"incremented":true,"value":50})"));
  EXPECT_EQ(act("cardM1Dec", R"("addr":6,"numValue":30)")["retData"],
            json::parse(R"({"address":6,"decremented":true,"value":30})"));
  json value = act("cardM1ReadValue", R"("addr":6)");
  EXPECT_EQ(value["info"], "M1卡读值成功");
  // 100 + 50 - 30 = 120.
  EXPECT_EQ(value["retData"]["value"], 120);
  // A quoted amount is accepted too; the balance would then be 125, which is not checked.
  EXPECT_EQ(act("cardM1Inc", R"("addr":6,"numValue":"5")")["info"], "M1卡增值成功");

  // A stored -1 reads back as an unsigned number.
  ASSERT_EQ(act("cardM1InitValue", R"("addr":4,"numInit":-1)")["code"], 0);
  // The 32 bits of -1 read back as unsigned give 4294967295, that is 2^32 - 1.
  EXPECT_EQ(raw(R"({"_act":"cardM1ReadValue","addr":4})"),
            R"({"_act":"cardM1ReadValue","code":0,"info":"M1卡读值成功","functionName":"cardM1ReadValue","retData":{"address":4,"value":4294967295}})");

  // A block of an unauthenticated sector fails with the family's shapes.
  EXPECT_EQ(raw(R"({"_act":"cardM1Read","addr":8})"),
            R"({"_act":"cardM1Read","code":400,"info":"M1卡读取失败","functionName":"cardM1Read","retData":{"address":8,"data":""}})");
  // Block 8 is in sector 2 (8 / 4 = 2), which was never authenticated. Each action fails there
  // with code 400, but retData keeps its success shape with the flag false, the amount echoed,
  // empty data or value 0.
  EXPECT_EQ(act("cardM1Write", R"("addr":8,"data":"00112233445566778899AABBCCDDEEFF")")["retData"],
            json::parse(R"({"address":8,"written":false})"));
  // The same write is sent again, this time to check its info text.
  EXPECT_EQ(act("cardM1Write", R"("addr":8,"data":"00112233445566778899AABBCCDDEEFF")")["info"], "M1卡写入失败");
  EXPECT_EQ(act("cardM1Inc", R"("addr":8,"numValue":1)")["retData"],
            json::parse(R"({"address":8,"incremented":false,"value":1})"));
  EXPECT_EQ(act("cardM1Dec", R"("addr":8,"numValue":1)")["info"], "M1卡减值失败");
  EXPECT_EQ(act("cardM1InitValue", R"("addr":8,"numInit":1)")["info"], "M1卡初始化值失败");
  EXPECT_EQ(raw(R"({"_act":"cardM1ReadValue","addr":8})"),
            R"({"_act":"cardM1ReadValue","code":400,"info":"M1卡读值失败","functionName":"cardM1ReadValue","retData":{"address":8,"value":0}})");

  // Wrong key.
  EXPECT_EQ(raw(R"({"_act":"cardM1Auth","addr":"7","key":"A0A1A2A3A4A5","keyType":"A"})"),
            R"({"_act":"cardM1Auth","code":400,"info":"M1卡认证失败","functionName":"cardM1Auth","retData":{"authenticated":false,"sector":1,"keyType":"A"}})");
}

// Authenticating sector 0 first lets both reads below succeed.
TEST_F(ReaderActions, M1NonNumericAddressReadsBlockZero) {
  openPort();
  authenticateSector(0);
  json r = act("cardM1Read", R"("addr":"abc")");
  EXPECT_EQ(r["code"], 0);
  // The non-numeric address is echoed as the string sent, yet the read returns block 0's data.
  EXPECT_EQ(r["retData"]["address"], "abc");
  EXPECT_EQ(r["retData"]["data"], act("cardM1Read", R"("addr":0)")["retData"]["data"]);
}

// Find, system info, a block write and read, then an AFI write read back through Info, then a
// block past the tag's end.
TEST_F(ReaderActions, Iso15693Flow) {
  openPort();
  EXPECT_EQ(act("card15693Find")["retData"], json::parse(R"({"uid":"E004015012345678","found":true})"));
  // Every Info value is a string, while Read below reports blockSize as a number.
  EXPECT_EQ(raw(R"({"_act":"card15693Info"})"),
            R"({"_act":"card15693Info","code":0,"info":"15693卡信息获取成功","functionName":"card15693Info","retData":{"uid":"E004015012345678","dsfid":"0","afi":"0","icref":"1","blockSize":"4","memorySize":"28"}})");
  EXPECT_EQ(raw(R"({"_act":"card15693Write","addr":2,"data":"01020304"})"),
            R"({"_act":"card15693Write","code":0,"info":"15693卡写入成功","functionName":"card15693Write","retData":{"address":2,"written":true}})");
  EXPECT_EQ(raw(R"({"_act":"card15693Read","addr":2})"),
            R"({"_act":"card15693Read","code":0,"info":"15693卡读取成功","functionName":"card15693Read","retData":{"address":2,"data":"01020304","blockSize":4}})");
  // afidsiddata is decimal text; 224 is stored and Info reads it back.
  EXPECT_EQ(raw(R"({"_act":"card15693WriteAFI","afidsiddata":"224"})"),
            R"({"_act":"card15693WriteAFI","code":0,"info":"15693卡写入成功","functionName":"card15693WriteAFI","retData":{"afi":"224","written":true}})");
  EXPECT_EQ(act("card15693Info")["retData"]["afi"], "224");
  // The decimal conversion stops at the x: AFI 0.
  EXPECT_EQ(act("card15693WriteAFI", R"("afidsiddata":"0xE0")")["retData"]["afi"], "0xE0");
  // The write's reply echoes the text as sent; only Info shows the value actually stored.
  EXPECT_EQ(act("card15693Info")["retData"]["afi"], "0");
  // A block beyond the tag.
  EXPECT_EQ(raw(R"({"_act":"card15693Read","addr":99})"),
            R"({"_act":"card15693Read","code":400,"info":"15693卡读取失败","functionName":"card15693Read","retData":{"address":99,"data":""}})");
  // Writing block 99 fails as well, with written false.
  EXPECT_EQ(act("card15693Write", R"("addr":99,"data":"01020304")")["retData"],
            json::parse(R"({"address":99,"written":false})"));
}

// One forced library status per failure reply of the tables.
TEST_F(ReaderActions, EveryLibraryFailureHasItsReply) {
  // entry is the library function whose status is forced, request is sent, and info and retData
  // are the expected failure reply.
  struct Case {
    const char* entry;
    const char* request;
    const char* info;
    const char* retData;  // null: no retData
  } cases[] = {
      {"ZRD_ReadContent", R"({"_act":"readIDCard"})", "读取身份证失败", nullptr},
      {"ZRD_ReadContent", R"({"_act":"readIDCardEX"})", "读取身份证失败", nullptr},
      {"ZRD_DecodeIDCardInfo", R"({"_act":"readIDCard"})", "读取证件类型不正确", nullptr},
      {"ZRD_ActivateCard", R"({"_act":"cpuPowerOn"})", "CPU卡上电失败", R"({"atr":"","powered":false})"},
      {"ZRD_ActivateCard", R"({"_act":"cpuReset"})", "CPU卡复位失败", R"({"atr":"","reset":false})"},
      {"ZRD_ActivateCard", R"({"_act":"mcardPowerOn"})", "CPU卡非接触式上电失败", R"({"atr":"","powered":false})"},
      {"ZRD_ISO14443_TransApdu", R"({"_act":"mcardRun","apdu":"0084000008"})", "CPU卡非接触式APDU执行失败", nullptr},
      {"ZRD_ActivateCard", R"({"_act":"cardM1Find"})", "M1卡寻卡失败", R"({"uid":"","found":false})"},
      {"ZRD_MIFARE_Authentication", R"({"_act":"cardM1Auth","addr":4,"key":"FFFFFFFFFFFF","keyType":"B"})", "M1卡认证失败", R"({"authenticated":false,"sector":1,"keyType":"B"})"},
      {"ZRD_MIFARE_ReadData", R"({"_act":"cardM1Read","addr":1})", "M1卡读取失败", R"({"address":1,"data":""})"},
      {"ZRD_MIFARE_WrtieData", R"({"_act":"cardM1Write","addr":1,"data":"00112233445566778899AABBCCDDEEFF"})", "M1卡写入失败", R"({"address":1,"written":false})"},
      {"ZRD_MIFARE_IncrementValue", R"({"_act":"cardM1Inc","addr":1,"numValue":2})", "M1卡增值失败", R"({"address":1,"incremented":false,"value":2})"},
      {"ZRD_MIFARE_DecrementValue", R"({"_act":"cardM1Dec","addr":1,"numValue":2})", "M1卡减值失败", R"({"address":1,"decremented":false,"value":2})"},
      {"ZRD_MIFARE_InitValue", R"({"_act":"cardM1InitValue","addr":1,"numInit":2})", "M1卡初始化值失败", R"({"address":1,"initialized":false,"value":2})"},
      {"ZRD_MIFARE_ReadValue", R"({"_act":"cardM1ReadValue","addr":1})", "M1卡读值失败", R"({"address":1,"value":0})"},
      {"ZRD_ActivateCard", R"({"_act":"card15693Find"})", "15693卡寻卡失败", R"({"uid":"","found":false})"},
      {"ZRD_ISO15693_GetSystemInfo", R"({"_act":"card15693Info"})", "15693卡信息获取失败", R"({"uid":"","dsfid":"0","afi":"0","icref":"0","blockSize":"0","memorySize":"0"})"},
      {"ZRD_ISO15693_ReadSingleBlock", R"({"_act":"card15693Read","addr":1})", "15693卡读取失败", R"({"address":1,"data":""})"},
      {"ZRD_ISO15693_WriteSingleBlock", R"({"_act":"card15693Write","addr":1,"data":"01020304"})", "15693卡写入失败", R"({"address":1,"written":false})"},
      {"ZRD_ISO15693_WriteAFI", R"({"_act":"card15693WriteAFI","afidsiddata":"7"})", "15693卡写入失败", R"({"afi":"7","written":false})"},
      {"ZRD_Buzzer", R"({"_act":"beep"})", "蜂鸣器响应失败", nullptr},
      {"ZRD_SetAntPower", R"({"_act":"openAnt"})", "天线打开失败", nullptr},
      {"ZRD_SetAntPower", R"({"_act":"closeAnt"})", "天线关闭失败", nullptr},
      {"ZRD_InitComm", R"({"_act":"openPort"})", "端口打开失败", nullptr},
      {"ZRD_CloseComm", R"({"_act":"closePort"})", "端口关闭失败", nullptr},
      {"ZRD_GetSAMIDToStr", R"({"_act":"serialNum"})", "序列号获取失败", nullptr},
      {"ZRD_ActivateCard", R"({"_act":"readBankNO"})", "激活卡片失败", nullptr},
      {"ZRD_BC_Read_Content", R"({"_act":"readBankNO"})", "银行卡号读取失败", nullptr},
  };
  // Each case starts from a reset simulator, so a status forced in an earlier case cannot reach
  // the next. openPort comes before the force, so forcing ZRD_InitComm or ZRD_CloseComm hits only
  // the request under test.
  for (const Case& c : cases) {
    ASSERT_EQ(sim.reset(), 0);
    openPort();
    ASSERT_EQ(sim.forceStatus(c.entry, KELBO_ERR_NO_CARD), 0) << c.entry;
    // call parses without comparing text, so the key order is not checked here; retData is
    // compared as parsed JSON.
    json r = call(c.request);
    EXPECT_EQ(r["code"], 400) << c.request;
    EXPECT_EQ(r["info"], c.info) << c.request;
    // A null retData in the table means the reply must not have the key at all.
    if (c.retData == nullptr) {
      EXPECT_FALSE(r.contains("retData")) << c.request;
    } else {
      EXPECT_EQ(r["retData"], json::parse(c.retData)) << c.request;
    }
  }
  // A failed activation never reads the bank record.
  ASSERT_EQ(sim.reset(), 0);
  // readBankNO activates the card before reading the bank record; a count of 0 shows the read is
  // skipped once activation fails.
  openPort();
  sim.forceStatus("ZRD_ActivateCard", KELBO_ERR_NO_CARD);
  act("readBankNO");
  EXPECT_EQ(sim.callCount("ZRD_BC_Read_Content"), 0);
}

// Refused before the library: wrong data and key lengths, missing addresses.
TEST_F(ReaderActions, RefusalsNeverReachTheLibrary) {
  openPort();
  // Sector 1 is authenticated, so an M1 call on block 5 that reached the library would not fail
  // there.
  authenticateSector(4);
  // Data must be exactly 32 hex characters: 30, 34 and 31 characters, or no data at all, are
  // length errors, and 32 with a non-hex X a format error. An empty addr counts as missing. A
  // 10-character or missing key is a length error, a G a format error. A 15693 block is 8 hex
  // characters.
  struct Case {
    const char* request;
    const char* info;
    // entry is the library function that the request must never call.
    const char* entry;
  } cases[] = {
      {R"({"_act":"cardM1Write","addr":5,"data":"00112233445566778899AABBCCDDEE"})", "M1卡数据长度错误", "ZRD_MIFARE_WrtieData"},
      {R"({"_act":"cardM1Write","addr":5,"data":"00112233445566778899AABBCCDDEEFF00"})", "M1卡数据长度错误", "ZRD_MIFARE_WrtieData"},
      {R"({"_act":"cardM1Write","addr":5,"data":"00112233445566778899AABBCCDDEEF"})", "M1卡数据长度错误", "ZRD_MIFARE_WrtieData"},
      {R"({"_act":"cardM1Write","addr":5})", "M1卡数据长度错误", "ZRD_MIFARE_WrtieData"},
      {R"({"_act":"cardM1Write","addr":5,"data":"0011223344556677889XAABBCCDDEEFF"})", "M1卡数据格式错误", "ZRD_MIFARE_WrtieData"},
      {R"({"_act":"cardM1Write","data":"00112233445566778899AABBCCDDEEFF"})", "M1卡缺少地址参数", "ZRD_MIFARE_WrtieData"},
      {R"({"_act":"cardM1Write","addr":"","data":"00112233445566778899AABBCCDDEEFF"})", "M1卡缺少地址参数", "ZRD_MIFARE_WrtieData"},
      {R"({"_act":"cardM1Read"})", "M1卡缺少地址参数", "ZRD_MIFARE_ReadData"},
      {R"({"_act":"cardM1Inc","numValue":1})", "M1卡缺少地址参数", "ZRD_MIFARE_IncrementValue"},
      {R"({"_act":"cardM1Dec","numValue":1})", "M1卡缺少地址参数", "ZRD_MIFARE_DecrementValue"},
      {R"({"_act":"cardM1InitValue","numInit":1})", "M1卡缺少地址参数", "ZRD_MIFARE_InitValue"},
      {R"({"_act":"cardM1ReadValue"})", "M1卡缺少地址参数", "ZRD_MIFARE_ReadValue"},
      {R"({"_act":"cardM1Auth","addr":4,"key":"FFFFFFFFFF","keyType":"A"})", "M1卡密钥长度错误", "ZRD_MIFARE_Authentication"},
      {R"({"_act":"cardM1Auth","addr":4,"keyType":"A"})", "M1卡密钥长度错误", "ZRD_MIFARE_Authentication"},
      {R"({"_act":"cardM1Auth","addr":4,"key":"GGFFFFFFFFFF","keyType":"A"})", "M1卡密钥格式错误", "ZRD_MIFARE_Authentication"},
      {R"({"_act":"card15693Write","addr":1,"data":"010203"})", "15693卡数据长度错误", "ZRD_ISO15693_WriteSingleBlock"},
      {R"({"_act":"card15693Write","addr":1,"data":"0102030405"})", "15693卡数据长度错误", "ZRD_ISO15693_WriteSingleBlock"},
      {R"({"_act":"card15693Write","addr":1,"data":"0102030G"})", "15693卡数据格式错误", "ZRD_ISO15693_WriteSingleBlock"},
      {R"({"_act":"card15693Write","data":"01020304"})", "15693卡缺少地址参数", "ZRD_ISO15693_WriteSingleBlock"},
      {R"({"_act":"card15693Read"})", "15693卡缺少地址参数", "ZRD_ISO15693_ReadSingleBlock"},
  };
  for (const Case& c : cases) {
    // Counts are compared before and after each request, so the calls made during setup do not
    // matter.
    const int before = sim.callCount(c.entry);
    json r = call(c.request);
    EXPECT_EQ(r["code"], 400) << c.request;
    EXPECT_EQ(r["info"], c.info) << c.request;
    // Refusals carry no retData, unlike the library failures of the same actions.
    EXPECT_FALSE(r.contains("retData")) << c.request;
    EXPECT_EQ(sim.callCount(c.entry), before) << c.request;
  }
}

TEST_F(ReaderActions, StrictConversionsEndInTheFixedReply) {
  openPort();
  // The one fixed reply text for any request whose processing throws.
  const std::string internalError = R"({"code":500,"info":"Internal server error","_act":"error"})";
  // Each request here throws: a missing or non-numeric addr for cardM1Auth, a non-numeric amount,
  // an amount outside the int range, a missing numInit, AFI text that does not start with a digit
  // (unlike "0xE0"), and non-numeric page and batchSize.
  const char* requests[] = {
      R"({"_act":"cardM1Auth"})",
      R"({"_act":"cardM1Auth","addr":"x","key":"FFFFFFFFFFFF"})",
      R"({"_act":"cardM1Inc","addr":4,"numValue":"x"})",
      R"({"_act":"cardM1Dec","addr":4,"numValue":99999999999})",
      R"({"_act":"cardM1InitValue","addr":4})",
      R"({"_act":"card15693WriteAFI","afidsiddata":"E0"})",
      R"({"_act":"readSci","page":"two"})",
      R"({"_act":"cardM1BatchRead","batchSize":"all"})",
  };
  for (const char* request : requests) {
    // processMessage lets the exception out, while onClientMessage, reached through message, turns
    // it into the fixed reply.
    EXPECT_THROW(processor.processMessage(request), std::exception) << request;
    message("c", request);
    ASSERT_FALSE(sent.empty());
    // sent.back() is the reply to this request, and its text is compared exactly.
    EXPECT_EQ(sent.back().second, internalError) << request;
  }
  // The processor (and its reader lock) is still usable.
  EXPECT_EQ(act("beep")["code"], 0);
}

}  // namespace
