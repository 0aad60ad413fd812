// The reader itself (buzzer, antenna, port, serial number, version,
// capabilities, voice) and the card kinds without a protocol of their own
// here (bank card number, magnetic stripe, social security card).
#include <vector>

#include "card/action_support.h"
#include "card/build_stamp.h"
#include "card/card_reader_processor.h"

namespace {

constexpr int kBankCard = 18;
constexpr std::size_t kActivationSize = 200;

// Sample magnetic stripe of a test card: account 6200000000000005 (Luhn
// valid), holder TEST/CARDHOLDER, expiry 2030-12, service code 101.
const char kSampleTracks[] =
    "{\"track1\":\"%B6200000000000005^TEST/CARDHOLDER^30121010000000000000?\","
    "\"track2\":\"6200000000000005=30121010000000000000?\","
    "\"track3\":\"996200000000000005=000000000000000000000000000000000000000000000000000=0000000000?\"}";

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

std::string CardReaderProcessor::beep(const std::string&, const std::string& tag) {
  card::logAction("Beep");
  if (!libraryLoaded()) return card::reply("beep", 400, card::kLibraryNotLoaded, "", tag);
  int status;
  {
    std::lock_guard<std::mutex> lock(readerMutex_);
    status = sdk_.Buzzer(3, 1, 1);
  }
  if (status != 0) return card::reply("beep", 400, "蜂鸣器响应失败", "", tag);
  return card::reply("beep", 0, "蜂鸣器响应成功", "{\"beeped\":true,\"duration\":200}", tag);
}

std::string CardReaderProcessor::openAnt(const std::string&, const std::string& tag) {
  card::logAction("Open Antenna");
  if (!libraryLoaded()) return card::reply("openAnt", 400, card::kLibraryNotLoaded, "", tag);
  int status;
  {
    std::lock_guard<std::mutex> lock(readerMutex_);
    status = sdk_.SetAntPower(1);
  }
  if (status != 0) return card::reply("openAnt", 400, "天线打开失败", "", tag);
  return card::reply("openAnt", 0, "天线打开成功", "{\"antenna\":true}", tag);
}

std::string CardReaderProcessor::closeAnt(const std::string&, const std::string& tag) {
  card::logAction("Close Antenna");
  if (!libraryLoaded()) return card::reply("closeAnt", 400, card::kLibraryNotLoaded, "", tag);
  int status;
  {
    std::lock_guard<std::mutex> lock(readerMutex_);
    status = sdk_.SetAntPower(0);
  }
  if (status != 0) return card::reply("closeAnt", 400, "天线关闭失败", "", tag);
  return card::reply("closeAnt", 0, "天线关闭成功", "{\"antenna\":false}", tag);
}

// No loaded check: without a library the call answers -34 and the reply is
// the failure reply.
std::string CardReaderProcessor::openPort(const std::string& request, const std::string& tag) {
  card::logAction("Open Port");
  std::string port = getRequestField(request, "port");
  if (port.empty()) port = "1001";
  int status;
  {
    std::lock_guard<std::mutex> lock(readerMutex_);
    status = sdk_.InitComm(toIntLenient(port));
  }
  if (status != 0) return card::reply("openPort", 400, "端口打开失败", "", tag);
  std::string result = "{\"port\":" + jsonString(port) + ",\"opened\":true";
  if (port != "1001" && port != "2401") result += ",\"baudRate\":115200";
  return card::reply("openPort", 0, "端口打开成功", result + "}", tag);
}

std::string CardReaderProcessor::closePort(const std::string&, const std::string& tag) {
  card::logAction("Close Port");
  int status;
  {
    std::lock_guard<std::mutex> lock(readerMutex_);
    status = sdk_.CloseComm();
  }
  if (status != 0) return card::reply("closePort", 400, "端口关闭失败", "", tag);
  return card::reply("closePort", 0, "端口关闭成功", "{\"opened\":false}", tag);
}

std::string CardReaderProcessor::serialNum(const std::string&, const std::string& tag) {
  card::logAction("Get Serial Number");
  if (!libraryLoaded()) return card::reply("serialNum", 400, card::kLibraryNotLoaded, "", tag);
  char text[KELBO_SAMID_TEXT_SIZE] = {0};
  int unused = 0;
  int status;
  {
    std::lock_guard<std::mutex> lock(readerMutex_);
    status = sdk_.GetSAMIDToStr(text, &unused);
  }
  if (status != 0) return card::reply("serialNum", 400, "序列号获取失败", "", tag);
  const std::string serial = card::boundedText(text, 0, sizeof text);
  return card::reply("serialNum", 0, "序列号获取成功",
                     "{\"serialNumber\":" + jsonString(serial) + "}", tag);
}

std::string CardReaderProcessor::readBankNO(const std::string&, const std::string& tag) {
  card::logAction("Read Bank Card Number");
  if (!libraryLoaded()) return card::reply("readBankNO", 400, card::kLibraryNotLoaded, "", tag);
  unsigned char activation[kActivationSize] = {0};
  int activationLength = 0;
  std::vector<char> record(KELBO_BANK_RECORD_SIZE, 0);
  {
    std::lock_guard<std::mutex> lock(readerMutex_);
    if (sdk_.ActivateCard(kBankCard, activation, &activationLength) != 0) {
      return card::reply("readBankNO", 400, "激活卡片失败", "", tag);
    }
    if (sdk_.BC_Read_Content(record.data()) != 0) {
      return card::reply("readBankNO", 400, "银行卡号读取失败", "", tag);
    }
  }
  const std::string number = card::boundedText(
      record.data(), KELBO_BANK_NUMBER_OFFSET, KELBO_BANK_EXPIRY_OFFSET - KELBO_BANK_NUMBER_OFFSET);
  const std::string validThru = card::boundedText(
      record.data(), KELBO_BANK_EXPIRY_OFFSET, KELBO_BANK_RECORD_SIZE - KELBO_BANK_EXPIRY_OFFSET);
  return card::reply("readBankNO", 0, "银行卡号读取成功",
                     "{\"bankNumber\":" + jsonString(number) +
                         ",\"validThru\":" + jsonString(validThru) + "}",
                     tag);
}

std::string CardReaderProcessor::getCapabilities(const std::string&, const std::string& tag) {
  card::logAction("Get Capabilities");
  return card::reply("getCapabilities", 0, "获取设备能力成功", capabilityReport(), tag);
}

std::string CardReaderProcessor::version(const std::string&, const std::string& tag) {
  card::logAction("Get Version Info");
  const std::string result = std::string("{\"version\":\"1.0.0\",\"buildDate\":\"") + buildStamp() +
                             "\",\"firmware\":\"V1.0.0\",\"hardware\":\"VQT300\","
                             "\"manufacturer\":\"Velqor Inc.\"}";
  return card::reply("version", 0, "版本信息获取成功", result, tag);
}

std::string CardReaderProcessor::voice(const std::string& request, const std::string& tag) {
  card::logAction("Voice Prompt");
  const std::string text = getRequestField(request, "text");
  return card::reply("voice", 0, "语音播报成功",
                     "{\"text\":" + jsonString(text) + ",\"played\":true,\"duration\":2000}", tag);
}

std::string CardReaderProcessor::magRead(const std::string&, const std::string& tag) {
  card::logAction("Reading Magnetic Card");
  return card::reply("magRead", 0, "磁条卡读取成功", kSampleTracks, tag);
}

// The tracks in the request are not looked at: nothing is written anywhere.
std::string CardReaderProcessor::magWrite(const std::string&, const std::string& tag) {
  card::logAction("Writing Magnetic Card");
  return card::reply("magWrite", 0, "磁条卡写入成功", "{\"written\":true,\"tracks\":3}", tag);
}

std::string CardReaderProcessor::readSci(const std::string& request, const std::string& tag) {
  card::logAction("Read Social Security Card");
  const std::string pageText = getRequestField(request, "page");
  const int page = pageText.empty() ? 1 : toIntStrict(pageText);  // throws: the 500 reply
  if (page < 1 || page > 3) return card::reply("readSci", 400, "无效的页码参数", "", tag);
  return card::reply("readSci", 0, "社保卡读取成功", kSciPages[page - 1], tag, page < 3 ? 1 : 0);
}
