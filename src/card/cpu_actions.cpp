// Contact and contactless CPU cards: activation (ATR) and APDU exchange.
#include "card/action_support.h"
#include "card/card_reader_processor.h"

namespace {

constexpr int kContactCpuCard = 6;
constexpr int kContactlessCpuCard = 17;
constexpr std::size_t kAtrSize = 256;

const CardReaderProcessor::AtrAction kCpuPowerOn = {"cpuPowerOn",    "CPU Card Power On",
                                                    kContactCpuCard, "powered",
                                                    "CPU卡上电成功", "CPU卡上电失败"};
const CardReaderProcessor::AtrAction kCpuReset = {"cpuReset", "CPU Card Reset", kContactCpuCard,
                                                  "reset",    "CPU卡复位成功",  "CPU卡复位失败"};
const CardReaderProcessor::AtrAction kContactlessPowerOn = {
    "mcardPowerOn", "CPU Card Contactless Power On", kContactlessCpuCard,
    "powered",      "CPU卡非接触式上电成功",         "CPU卡非接触式上电失败"};

const char kSampleApduResponse[] = "6F1A840E315041592E5359532E4444463031A5088801015F2D027A68";

}  // namespace

std::string CardReaderProcessor::cpuPowerOn(const std::string&, const std::string& tag) {
  return answerToReset(kCpuPowerOn, tag);
}

std::string CardReaderProcessor::cpuPowerOff(const std::string&, const std::string& tag) {
  card::logAction("CPU Card Power Off");
  return card::reply("cpuPowerOff", 0, "CPU卡下电成功", "{\"powered\":false}", tag);
}

std::string CardReaderProcessor::cpuApdu(const std::string& request, const std::string& tag) {
  card::logAction("CPU Card APDU Command");
  const std::string apdu = getRequestField(request, "apdu");
  if (apdu.empty()) return card::reply("cpuApdu", 400, "APDU指令参数错误", "", tag);
  if (!libraryLoaded()) return card::reply("cpuApdu", 400, card::kLibraryNotLoaded, "", tag);
  const std::string result = "{\"command\":" + jsonString(apdu) + ",\"response\":\"" +
                             kSampleApduResponse + "\",\"sw1\":144,\"sw2\":0}";
  return card::reply("cpuApdu", 0, "APDU指令执行成功", result, tag);
}

std::string CardReaderProcessor::cpuReset(const std::string&, const std::string& tag) {
  return answerToReset(kCpuReset, tag);
}

std::string CardReaderProcessor::mcardPowerOn(const std::string&, const std::string& tag) {
  return answerToReset(kContactlessPowerOn, tag);
}

// The three ATR actions differ only in their names, card type and texts.
std::string CardReaderProcessor::answerToReset(const AtrAction& action, const std::string& tag) {
  card::logAction(action.logLine);
  if (!libraryLoaded()) return card::reply(action.name, 400, card::kLibraryNotLoaded, "", tag);
  unsigned char atr[kAtrSize] = {0};
  int atrLength = 0;
  int status;
  {
    std::lock_guard<std::mutex> lock(readerMutex_);
    status = sdk_.ActivateCard(action.cardType, atr, &atrLength);
  }
  const std::string flag = std::string(",\"") + action.flag + "\":";
  if (status != 0) {
    return card::reply(action.name, 400, action.failureInfo, "{\"atr\":\"\"" + flag + "false}",
                       tag);
  }
  const std::string hex = bytesToHex(atr, card::clampLength(atrLength, kAtrSize));
  return card::reply(action.name, 0, action.successInfo,
                     "{\"atr\":\"" + hex + "\"" + flag + "true}", tag);
}

std::string CardReaderProcessor::mcardRun(const std::string& request, const std::string& tag) {
  card::logAction("CPU Card Contactless Run APDU");
  const std::string apdu = getRequestField(request, "apdu");
  if (apdu.empty()) return card::reply("mcardRun", 400, "缺少APDU参数", "", tag);
  if (!libraryLoaded()) return card::reply("mcardRun", 400, card::kLibraryNotLoaded, "", tag);

  std::vector<unsigned char> command = hexToBytes(apdu);
  const unsigned char none = 0;  // a command of no bytes still gets a valid pointer
  unsigned char response[KELBO_APDU_RESPONSE_SIZE] = {0};
  int responseLength = 0;
  int status;
  {
    std::lock_guard<std::mutex> lock(readerMutex_);
    status = sdk_.ISO14443_TransApdu(kContactlessCpuCard, command.empty() ? &none : command.data(),
                                     static_cast<int>(command.size()), response, &responseLength);
  }
  if (status != 0) return card::reply("mcardRun", 400, "CPU卡非接触式APDU执行失败", "", tag);

  const std::size_t n = card::clampLength(responseLength, sizeof response);
  std::string data = bytesToHex(response, n);
  std::string sw1 = "00", sw2 = "00";
  if (n >= 2) {
    sw1 = bytesToHex(response + n - 2, 1);
    sw2 = bytesToHex(response + n - 1, 1);
    data.resize(data.size() - 4);
  }
  const std::string result = "{\"command\":" + jsonString(apdu) + ",\"response\":\"" + data +
                             "\",\"sw1\":\"" + sw1 + "\",\"sw2\":\"" + sw2 + "\"}";
  return card::reply("mcardRun", 0, "CPU卡非接触式APDU执行成功", result, tag);
}
