// The reader itself (buzzer, antenna, port, serial number, version,
// capabilities, voice) and the card kinds without a protocol of their own
// here (bank card number, magnetic stripe, social security card). The
// dispatcher has logged, checked and locked as the action table says.
#include <vector>

#include "card/action_support.h"
#include "card/build_stamp.h"
#include "card/card_reader_processor.h"

namespace {

// Size of the buffer ActivateCard fills in readBankNO; there only the call's status is looked at,
// not the bytes it writes.
constexpr std::size_t kActivationSize = 200;

// Sample magnetic stripe of a test card: account 6200000000000005 (Luhn
// valid), holder TEST/CARDHOLDER, expiry 2030-12, service code 101.
const char kSampleTracks[] =
    "{\"track1\":\"%B6200000000000005^TEST/CARDHOLDER^30121010000000000000?\","
    "\"track2\":\"6200000000000005=30121010000000000000?\","
    "\"track3\":\"996200000000000005=000000000000000000000000000000000000000000000000000="
    "0000000000?\"}";

// Social security card sample pages; every person and number is made up.
const char* const kSciPages[] = {
    "{\"name\":\"测试用户\",\"idNumber\":\"990000200001010011\","
    "\"socialSecurityNumber\":\"99000000001\",\"issueDate\":\"20200101\","
    "\"validDate\":\"20300101\",\"page\":1,\"totalPages\":3}",
    "{\"medicalHistory\":[\"高血压\",\"过敏性鼻炎\"],\"emergencyContact\":\"测试联系人\","
    "\"emergencyPhone\":\"19900000000\",\"page\":2,\"totalPages\":3}",
    "{\"insuranceType\":\"城镇职工基本医疗保险\",\"hospitalLevel\":\"三级甲等\","
    "\"lastVisit\":\"20240115\",\"page\":3,\"totalPages\":3}",
};

}  // namespace

// The duration in the reply is fixed text and is not derived from the arguments passed to the
// buzzer.
Outcome CardReaderProcessor::beep(const Request&) {
  if (sdk_.Buzzer(3, 1, 1) != 0) return card::fail("蜂鸣器响应失败");
  return card::ok("蜂鸣器响应成功", "{\"beeped\":true,\"duration\":200}");
}

Outcome CardReaderProcessor::openAnt(const Request&) {
  if (sdk_.SetAntPower(1) != 0) return card::fail("天线打开失败");
  return card::ok("天线打开成功", "{\"antenna\":true}");
}

Outcome CardReaderProcessor::closeAnt(const Request&) {
  if (sdk_.SetAntPower(0) != 0) return card::fail("天线关闭失败");
  return card::ok("天线关闭成功", "{\"antenna\":false}");
}

Outcome CardReaderProcessor::openPort(const Request& request) {
  std::string port = request.field("port");
  // An absent or empty port field falls back to "1001", and that text is also what the reply
  // echoes.
  if (port.empty()) port = "1001";
  // The lenient conversion means a port of "abc" reaches InitComm as 0 and "12ab" as 12, while the
  // reply still echoes the text as it was sent. portOpen_ is set only after the call succeeds.
  if (sdk_.InitComm(toIntLenient(port)) != 0) return card::fail("端口打开失败");
  portOpen_ = true;
  std::string result = "{\"port\":" + jsonString(port) + ",\"opened\":true";
  // Any port text other than the two listed gets a baudRate member in the reply, even text that
  // did not convert to a number.
  if (port != "1001" && port != "2401") result += ",\"baudRate\":115200";
  return card::ok("端口打开成功", result + "}");
}

Outcome CardReaderProcessor::closePort(const Request&) {
  if (sdk_.CloseComm() != 0) return card::fail("端口关闭失败");
  portOpen_ = false;
  return card::ok("端口关闭成功", "{\"opened\":false}");
}

Outcome CardReaderProcessor::serialNum(const Request&) {
  char text[KELBO_SAMID_TEXT_SIZE] = {0};
  int unused = 0;
  if (sdk_.GetSAMIDToStr(text, &unused) != 0) return card::fail("序列号获取失败");
  // The serial text is bounded by the buffer's own size; the length the library writes back is not
  // used.
  const std::string serial = card::boundedText(text, 0, sizeof text);
  return card::ok("序列号获取成功", "{\"serialNumber\":" + jsonString(serial) + "}");
}

Outcome CardReaderProcessor::readBankNO(const Request&) {
  unsigned char activation[kActivationSize] = {0};
  int activationLength = 0;
  std::vector<char> record(KELBO_BANK_RECORD_SIZE, 0);
  // The card must be activated as a bank card before its record is read; a failed activation
  // returns before BC_Read_Content is called.
  if (sdk_.ActivateCard(KELBO_CARD_TYPE_BANK, activation, &activationLength) != 0) {
    return card::fail("激活卡片失败");
  }
  if (sdk_.BC_Read_Content(record.data()) != 0) return card::fail("银行卡号读取失败");
  // The record is split at fixed offsets: the number runs from the number offset up to the expiry
  // offset, and the expiry runs from there to the end of the record.
  const std::string number = card::boundedText(record.data(), KELBO_BANK_NUMBER_OFFSET,
                                               KELBO_BANK_EXPIRY_OFFSET - KELBO_BANK_NUMBER_OFFSET);
  const std::string validThru = card::boundedText(
      record.data(), KELBO_BANK_EXPIRY_OFFSET, KELBO_BANK_RECORD_SIZE - KELBO_BANK_EXPIRY_OFFSET);
  return card::ok("银行卡号读取成功", "{\"bankNumber\":" + jsonString(number) +
                                          ",\"validThru\":" + jsonString(validThru) + "}");
}

Outcome CardReaderProcessor::getCapabilities(const Request&) {
  return card::ok("获取设备能力成功", capabilityReport());
}

Outcome CardReaderProcessor::version(const Request&) {
  // Every member is fixed text except buildDate, which comes from buildStamp(); no device is
  // asked.
  const std::string result = std::string("{\"version\":\"1.0.0\",\"buildDate\":\"") + buildStamp() +
                             "\",\"firmware\":\"V1.0.0\",\"hardware\":\"VQT300\","
                             "\"manufacturer\":\"Velqor Inc.\"}";
  return card::ok("版本信息获取成功", result);
}

Outcome CardReaderProcessor::voice(const Request& request) {
  // No library call is made: the text is only escaped and echoed, with a fixed duration.
  const std::string text = request.field("text");
  return card::ok("语音播报成功",
                  "{\"text\":" + jsonString(text) + ",\"played\":true,\"duration\":2000}");
}

Outcome CardReaderProcessor::magRead(const Request&) {
  // The tracks are the fixed sample text; the card is not read.
  return card::ok("磁条卡读取成功", kSampleTracks);
}

// The tracks in the request are not looked at: nothing is written anywhere.
Outcome CardReaderProcessor::magWrite(const Request&) {
  return card::ok("磁条卡写入成功", "{\"written\":true,\"tracks\":3}");
}

Outcome CardReaderProcessor::readSci(const Request& request) {
  const std::string pageText = request.field("page");
  // toIntStrict reads digits up to the first other character, so "2abc" gives page 2. Text with no
  // leading digits, or a value beyond 32 bits, throws instead.
  const int page = pageText.empty() ? 1 : toIntStrict(pageText);  // throws: the 500 reply
  if (page < 1 || page > 3) return card::fail("无效的页码参数");
  // _more is 1 for pages 1 and 2 and 0 for page 3, so a caller can tell whether another page
  // follows. For example, page 2 returns kSciPages[1] with _more 1.
  return card::ok("社保卡读取成功", kSciPages[page - 1], page < 3 ? 1 : 0);
}
