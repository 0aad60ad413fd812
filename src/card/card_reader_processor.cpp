#include "card/card_reader_processor.h"

#include <exception>

#include "card/action_support.h"
#include "log/log_text.h"

namespace {
const char kInternalError[] = "{\"code\":500,\"info\":\"Internal server error\",\"_act\":\"error\"}";
}  // namespace

// Looked up in this order; names compare byte for byte.
const CardReaderProcessor::Action CardReaderProcessor::kActions[] = {
    {"readIDCard", &CardReaderProcessor::readIDCard},
    {"readIDCardEX", &CardReaderProcessor::readIDCardEX},
    {"cpuPowerOn", &CardReaderProcessor::cpuPowerOn},
    {"cpuPowerOff", &CardReaderProcessor::cpuPowerOff},
    {"cpuApdu", &CardReaderProcessor::cpuApdu},
    {"cpuReset", &CardReaderProcessor::cpuReset},
    {"mcardPowerOn", &CardReaderProcessor::mcardPowerOn},
    {"mcardRun", &CardReaderProcessor::mcardRun},
    {"magRead", &CardReaderProcessor::magRead},
    {"magWrite", &CardReaderProcessor::magWrite},
    {"cardM1Find", &CardReaderProcessor::cardM1Find},
    {"cardM1Auth", &CardReaderProcessor::cardM1Auth},
    {"cardM1Read", &CardReaderProcessor::cardM1Read},
    {"cardM1BatchRead", &CardReaderProcessor::cardM1BatchRead},
    {"cardM1Write", &CardReaderProcessor::cardM1Write},
    {"cardM1Inc", &CardReaderProcessor::cardM1Inc},
    {"cardM1Dec", &CardReaderProcessor::cardM1Dec},
    {"cardM1Restore", &CardReaderProcessor::cardM1Restore},
    {"cardM1Transfer", &CardReaderProcessor::cardM1Transfer},
    {"cardM1ReadValue", &CardReaderProcessor::cardM1ReadValue},
    {"cardM1InitValue", &CardReaderProcessor::cardM1InitValue},
    {"card44PowerOn", &CardReaderProcessor::card44PowerOn},
    {"card44PowerOff", &CardReaderProcessor::card44PowerOff},
    {"card44Read", &CardReaderProcessor::card44Read},
    {"card44Write", &CardReaderProcessor::card44Write},
    {"card44AuthPIN", &CardReaderProcessor::card44AuthPIN},
    {"card44EditPIN", &CardReaderProcessor::card44EditPIN},
    {"card44AuthNum", &CardReaderProcessor::card44AuthNum},
    {"card44ReadPro", &CardReaderProcessor::card44ReadPro},
    {"card44WritePro", &CardReaderProcessor::card44WritePro},
    {"card15693Find", &CardReaderProcessor::card15693Find},
    {"card15693Read", &CardReaderProcessor::card15693Read},
    {"card15693Write", &CardReaderProcessor::card15693Write},
    {"card15693WriteAFI", &CardReaderProcessor::card15693WriteAFI},
    {"card15693LockAFI", &CardReaderProcessor::card15693LockAFI},
    {"card15693WriteDSFID", &CardReaderProcessor::card15693WriteDSFID},
    {"card15693LockDSFID", &CardReaderProcessor::card15693LockDSFID},
    {"card15693Lock", &CardReaderProcessor::card15693Lock},
    {"card15693Info", &CardReaderProcessor::card15693Info},
    {"version", &CardReaderProcessor::version},
    {"serialNum", &CardReaderProcessor::serialNum},
    {"closeAnt", &CardReaderProcessor::closeAnt},
    {"openAnt", &CardReaderProcessor::openAnt},
    {"beep", &CardReaderProcessor::beep},
    {"readBankNO", &CardReaderProcessor::readBankNO},
    {"readSci", &CardReaderProcessor::readSci},
    {"openPort", &CardReaderProcessor::openPort},
    {"closePort", &CardReaderProcessor::closePort},
    {"voice", &CardReaderProcessor::voice},
    {"getCapabilities", &CardReaderProcessor::getCapabilities},
};

CardReaderProcessor::CardReaderProcessor(const ServiceConfig& config, KelboSDK& sdk)
    : config_(config), sdk_(sdk) {}

std::string CardReaderProcessor::capabilityReport() const {
  const struct {
    bool enabled;
    const char* name;
  } modules[] = {
      {config_.module_device, "device"},
      {config_.module_idcard, "idcard"},
      {config_.module_cpu_contact, "cpu-contact"},
      {config_.module_cpu_contactless, "cpu-contactless"},
      {config_.module_magnetic, "magnetic"},
      {config_.module_m1card, "m1card"},
      {config_.module_ic4442, "ic4442"},
      {config_.module_iso15693, "iso15693"},
      {config_.module_other, "other"},
  };
  std::string list = "[";
  for (const auto& m : modules) {
    if (!m.enabled) continue;
    if (list.size() > 1) list += ",";
    list += "\"" + std::string(m.name) + "\"";
  }
  return "{\"version\":\"1.0.0\",\"capabilities\":" + list + "]}";
}

std::string CardReaderProcessor::onClientConnection(const std::string& clientId,
                                                    bool connected) {
  if (!connected) {
    Logger::instance().info("Client disconnected: " + clientId);
    return "";
  }
  Logger::instance().info("Client connected: " + clientId);
  return buildResponse("welcome", 0, "Connected to Card Reader Service", capabilityReport(), "",
                       -1);
}

std::string CardReaderProcessor::onClientMessage(const std::string& clientId,
                                                 const std::string& message) {
  try {
    Logger::instance().info("Received message from " + clientId + ": " +
                            clientMessageForLog(message));
    // processMessage returns with the reader lock released: the reply is
    // never sent under it.
    return processMessage(message);
  } catch (const std::exception& e) {
    try {
      Logger::instance().error(std::string("Error processing message: ") + e.what());
    } catch (const std::exception&) {
      // The reply below still tells the client.
    }
    return kInternalError;
  }
}

std::string CardReaderProcessor::processMessage(const std::string& message) {
  Logger& log = Logger::instance();
  if (log.enabled(LogLevel::DEBUG))
    log.debug("Processing card reader message: " + clientMessageForLog(message));
  const std::string act = getRequestField(message, "_act");
  const std::string tag = echoTag(readRequestField(message, "_tflag"));
  if (act.empty()) return buildResponse("error", 400, "Missing _act parameter", "", tag, -1);
  for (const Action& action : kActions) {
    if (act == action.name) return (this->*action.handler)(message, tag);
  }
  return buildResponse(act, 404, "Unknown action: " + act, "", tag, -1);
}
