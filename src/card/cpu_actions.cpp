// Contact and contactless CPU cards: activation (ATR) and APDU exchange. The
// dispatcher has checked `apdu` and the library and taken the reader lock
// where the table says.
#include "card/action_support.h"
#include "card/card_reader_processor.h"

namespace {

constexpr std::size_t kAtrSize = 256;

const CardReaderProcessor::AtrAction kCpuPowerOn = {KELBO_CARD_TYPE_CPU_CONTACT, "powered",
                                                    "CPU卡上电成功", "CPU卡上电失败"};
const CardReaderProcessor::AtrAction kCpuReset = {KELBO_CARD_TYPE_CPU_CONTACT, "reset",
                                                  "CPU卡复位成功", "CPU卡复位失败"};
const CardReaderProcessor::AtrAction kContactlessPowerOn = {
    KELBO_CARD_TYPE_CPU_CONTACTLESS, "powered", "CPU卡非接触式上电成功", "CPU卡非接触式上电失败"};

const char kSampleApduResponse[] = "6F1A840E315041592E5359532E4444463031A5088801015F2D027A68";

}  // namespace

Outcome CardReaderProcessor::cpuPowerOn(const Request&) { return answerToReset(kCpuPowerOn); }

Outcome CardReaderProcessor::cpuPowerOff(const Request&) {
  return card::ok("CPU卡下电成功", "{\"powered\":false}");
}

// Answered with a sample response; the library is not called.
Outcome CardReaderProcessor::cpuApdu(const Request& request) {
  const std::string result = "{\"command\":" + jsonString(request.field("apdu")) +
                             ",\"response\":\"" + kSampleApduResponse + "\",\"sw1\":144,\"sw2\":0}";
  return card::ok("APDU指令执行成功", result);
}

Outcome CardReaderProcessor::cpuReset(const Request&) { return answerToReset(kCpuReset); }

Outcome CardReaderProcessor::mcardPowerOn(const Request&) {
  return answerToReset(kContactlessPowerOn);
}

// The three ATR actions differ only in their card type and texts.
Outcome CardReaderProcessor::answerToReset(const AtrAction& action) {
  unsigned char atr[kAtrSize] = {0};
  int atrLength = 0;
  const std::string flag = std::string(",\"") + action.flag + "\":";
  if (sdk_.ActivateCard(action.cardType, atr, &atrLength) != 0) {
    return card::fail(action.failureInfo, "{\"atr\":\"\"" + flag + "false}");
  }
  const std::string hex = bytesToHex(atr, card::clampLength(atrLength, kAtrSize));
  return card::ok(action.successInfo, "{\"atr\":\"" + hex + "\"" + flag + "true}");
}

Outcome CardReaderProcessor::mcardRun(const Request& request) {
  const std::string apdu = request.field("apdu");
  std::vector<unsigned char> command = hexToBytes(apdu);
  const unsigned char none = 0;  // a command of no bytes still gets a valid pointer
  unsigned char response[KELBO_APDU_RESPONSE_SIZE] = {0};
  int responseLength = 0;
  if (sdk_.ISO14443_TransApdu(KELBO_CARD_TYPE_CPU_CONTACTLESS,
                              command.empty() ? &none : command.data(),
                              static_cast<int>(command.size()), response, &responseLength) != 0) {
    return card::fail("CPU卡非接触式APDU执行失败");
  }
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
  return card::ok("CPU卡非接触式APDU执行成功", result);
}
