/*
 * Turns each client message into one reply. processMessage parses the request and looks the action
 * up in kActions, then in kSessionActions. It wraps the handler's Outcome in an envelope carrying
 * the action name and the request's tag. Table actions go through run, which applies their needs
 * flags; session actions get the client id and none of those checks. onClientMessage is the entry
 * point for connected clients, while onClientConnection sends the welcome or ends the client's
 * watch.
 */
#include "card/card_reader_processor.h"

#include <exception>
#include <utility>

#include "card/action_support.h"
#include "log/log_text.h"
#include "log/logger.h"

namespace {

// Returned as it stands, with no tag or action name, so it does not depend on the request that
// failed.
const char kInternalError[] =
    "{\"code\":500,\"info\":\"Internal server error\",\"_act\":\"error\"}";
const char kLibraryNotLoaded[] = "未加载动态库";
const char kMissingApdu[] = "APDU指令参数错误";
const char kMissingRunApdu[] = "缺少APDU参数";
const char kMissingM1Address[] = "M1卡缺少地址参数";
const char kMissingTagAddress[] = "15693卡缺少地址参数";

}  // namespace

using P = CardReaderProcessor;

// Looked up in this order; names compare byte for byte. A write must never
// land on block 0 by accident, so the block actions require `addr`.
const P::Action P::kActions[] = {
    {"readIDCard", "Reading ID Card", kLibrary | kReader, nullptr, nullptr, &P::readIDCard},
    {"readIDCardEX", "Reading ID Card Extended", kLibrary | kReader, nullptr, nullptr,
     &P::readIDCardEX},
    {"cpuPowerOn", "CPU Card Power On", kLibrary | kReader | kKeepsSession, nullptr, nullptr, &P::cpuPowerOn},
    {"cpuPowerOff", "CPU Card Power Off", 0, nullptr, nullptr, &P::cpuPowerOff},
    {"cpuApdu", "CPU Card APDU Command", kFieldFirst | kLibrary, "apdu", kMissingApdu, &P::cpuApdu},
    {"cpuReset", "CPU Card Reset", kLibrary | kReader | kKeepsSession, nullptr, nullptr, &P::cpuReset},
    {"mcardPowerOn", "CPU Card Contactless Power On", kLibrary | kReader | kKeepsSession, nullptr, nullptr,
     &P::mcardPowerOn},
    {"mcardRun", "CPU Card Contactless Run APDU", kFieldFirst | kLibrary | kReader | kKeepsSession, "apdu",
     kMissingRunApdu, &P::mcardRun},
    {"magRead", "Reading Magnetic Card", 0, nullptr, nullptr, &P::magRead},
    {"magWrite", "Writing Magnetic Card", 0, nullptr, nullptr, &P::magWrite},
    {"cardM1Find", "Finding M1 Card", kLibrary | kReader | kKeepsSession, nullptr, nullptr, &P::cardM1Find},
    {"cardM1Auth", "M1 Card Authentication", kLibrary | kReader | kKeepsSession, nullptr, nullptr, &P::cardM1Auth},
    {"cardM1Read", "Reading M1 Card", kLibrary | kReader | kKeepsSession, "addr", kMissingM1Address,
     &P::cardM1Read},
    {"cardM1BatchRead", "Batch Reading M1 Card", 0, nullptr, nullptr, &P::cardM1BatchRead},
    {"cardM1Write", "Writing M1 Card", kLibrary | kReader | kKeepsSession, "addr", kMissingM1Address,
     &P::cardM1Write},
    {"cardM1Inc", "M1 Card Increment", kLibrary | kReader | kKeepsSession, "addr", kMissingM1Address,
     &P::cardM1Inc},
    {"cardM1Dec", "M1 Card Decrement", kLibrary | kReader | kKeepsSession, "addr", kMissingM1Address,
     &P::cardM1Dec},
    {"cardM1Restore", "M1 Card Restore", 0, nullptr, nullptr, &P::cardM1Restore},
    {"cardM1Transfer", "M1 Card Transfer", 0, nullptr, nullptr, &P::cardM1Transfer},
    {"cardM1ReadValue", "M1 Card Read Value", kLibrary | kReader | kKeepsSession, "addr", kMissingM1Address,
     &P::cardM1ReadValue},
    {"cardM1InitValue", "M1 Card Init Value", kLibrary | kReader | kKeepsSession, "addr", kMissingM1Address,
     &P::cardM1InitValue},
    {"card44PowerOn", "4442/4428 Card Power On", 0, nullptr, nullptr, &P::card44PowerOn},
    {"card44PowerOff", "4442/4428 Card Power Off", 0, nullptr, nullptr, &P::card44PowerOff},
    {"card44Read", "4442/4428 Card Read", 0, nullptr, nullptr, &P::card44Read},
    {"card44Write", "4442/4428 Card Write", 0, nullptr, nullptr, &P::card44Write},
    {"card44AuthPIN", "4442/4428 Card Auth PIN", 0, nullptr, nullptr, &P::card44AuthPIN},
    {"card44EditPIN", "4442/4428 Card Edit PIN", 0, nullptr, nullptr, &P::card44EditPIN},
    {"card44AuthNum", "4442/4428 Card Auth Number", 0, nullptr, nullptr, &P::card44AuthNum},
    {"card44ReadPro", "4442/4428 Card Read Protected", 0, nullptr, nullptr, &P::card44ReadPro},
    {"card44WritePro", "4442/4428 Card Write Protected", 0, nullptr, nullptr, &P::card44WritePro},
    {"card15693Find", "15693 Card Find", kLibrary | kReader, nullptr, nullptr, &P::card15693Find},
    {"card15693Read", "15693 Card Read", kLibrary | kReader, "addr", kMissingTagAddress,
     &P::card15693Read},
    {"card15693Write", "15693 Card Write", kLibrary | kReader, "addr", kMissingTagAddress,
     &P::card15693Write},
    {"card15693WriteAFI", "15693 Card Write AFI", kLibrary | kReader, nullptr, nullptr,
     &P::card15693WriteAFI},
    {"card15693LockAFI", "15693 Card Lock AFI", 0, nullptr, nullptr, &P::card15693LockAFI},
    {"card15693WriteDSFID", "15693 Card Write DSFID", 0, nullptr, nullptr, &P::card15693WriteDSFID},
    {"card15693LockDSFID", "15693 Card Lock DSFID", 0, nullptr, nullptr, &P::card15693LockDSFID},
    {"card15693Lock", "15693 Card Lock Block", 0, nullptr, nullptr, &P::card15693Lock},
    {"card15693Info", "15693 Card Info", kLibrary | kReader, nullptr, nullptr, &P::card15693Info},
    {"version", "Get Version Info", 0, nullptr, nullptr, &P::version},
    {"serialNum", "Get Serial Number", kLibrary | kReader, nullptr, nullptr, &P::serialNum},
    {"closeAnt", "Close Antenna", kLibrary | kReader, nullptr, nullptr, &P::closeAnt},
    {"openAnt", "Open Antenna", kLibrary | kReader, nullptr, nullptr, &P::openAnt},
    {"beep", "Beep", kLibrary | kReader, nullptr, nullptr, &P::beep},
    {"readBankNO", "Read Bank Card Number", kLibrary | kReader, nullptr, nullptr, &P::readBankNO},
    {"readSci", "Read Social Security Card", 0, nullptr, nullptr, &P::readSci},
    // No loaded check: without a library the call answers -34 and the reply
    // is the failure reply.
    {"openPort", "Open Port", kReader, nullptr, nullptr, &P::openPort},
    {"closePort", "Close Port", kReader, nullptr, nullptr, &P::closePort},
    {"voice", "Voice Prompt", 0, nullptr, nullptr, &P::voice},
    {"getCapabilities", "Get Capabilities", 0, nullptr, nullptr, &P::getCapabilities},
};

// Not in the table above: they act on the client's session.
const P::SessionAction P::kSessionActions[] = {
    {"watchCards", "Watch Cards", &P::watchCards},
    {"unwatchCards", "Unwatch Cards", &P::unwatchCards},
};

// watch_ gets a probe function bound to this object, so each probe the watcher makes goes through
// probeForWatch and its checks.
CardReaderProcessor::CardReaderProcessor(std::vector<std::string> capabilities, KelboSDK& sdk)
    : capabilities_(std::move(capabilities)),
      sdk_(sdk),
      watch_([this](CardKind kind) { return probeForWatch(kind); }) {}

// The version is fixed. Names are JSON-quoted in the configured order, so capabilities
// {"idcard","m1card"} give {"version":"1.0.0","capabilities":["idcard","m1card"]}.
std::string CardReaderProcessor::capabilityReport() const {
  std::string list = "[";
  for (const std::string& name : capabilities_) {
    // list starts as "[", so a size above 1 means a name is already in and needs a comma first.
    if (list.size() > 1) list += ",";
    list += jsonString(name);
  }
  return "{\"version\":\"1.0.0\",\"capabilities\":" + list + "]}";
}

std::string CardReaderProcessor::onClientConnection(const std::string& clientId, bool connected) {
  if (!connected) {
    Logger::instance().info("Client disconnected: " + clientId);
    watch_.unwatch(clientId);
    return "";
  }
  Logger::instance().info("Client connected: " + clientId);
  // A welcome answers no request, hence the empty tag; it uses code 0 and more -1, as single
  // replies do.
  return buildResponse("welcome", 0, "Connected to Card Reader Service", capabilityReport(), "",
                       -1);
}

std::string CardReaderProcessor::onClientMessage(const std::string& clientId,
                                                 const std::string& message) {
  try {
    // Logging sits inside the try, so an exception from logging the message also ends in the
    // internal-error reply.
    Logger::instance().info("Received message from " + clientId + ": " +
                            clientMessageForLog(message));
    // processMessage returns with the reader lock released: the reply is
    // never sent under it.
    return processMessage(message, clientId);
  } catch (const std::exception& e) {
    // A throw from the error log itself is swallowed here. Without this inner try it would escape
    // onClientMessage.
    try {
      Logger::instance().error(std::string("Error processing message: ") + e.what());
    } catch (const std::exception&) {
      // The reply below still tells the client.
    }
    return kInternalError;
  }
}

// For callers with no client: session actions then receive an empty client id.
std::string CardReaderProcessor::processMessage(const std::string& message) {
  return processMessage(message, "");
}

std::string CardReaderProcessor::processMessage(const std::string& message,
                                                const std::string& clientId) {
  Logger& log = Logger::instance();
  // The enabled check avoids building the log text when DEBUG is off.
  if (log.enabled(LogLevel::DEBUG))
    log.debug("Processing card reader message: " + clientMessageForLog(message));
  const Request request(message);
  const std::string& act = request.action();
  // An empty action name is answered as action "error" with code 400, still carrying the request's
  // tag.
  if (act.empty())
    return buildResponse("error", 400, "Missing _act parameter", "", request.tag(), -1);
  // Table actions are looked up first. The session table is searched only on a miss, so a name in
  // both tables would run as a table action.
  const Action* action = findAction(act);
  if (action == nullptr) {
    const SessionAction* sessionAction = findSessionAction(act);
    // An unknown name is echoed back as the action, with code 404.
    if (sessionAction == nullptr)
      return buildResponse(act, 404, "Unknown action: " + act, "", request.tag(), -1);
    Logger::instance().info(sessionAction->logLine);
    // Session actions skip run entirely: there is no field check, no library check and no reader
    // lock.
    const Outcome outcome = (this->*sessionAction->handler)(request, clientId);
    return buildResponse(sessionAction->name, outcome.code, outcome.info, outcome.result,
                         request.tag(), outcome.more);
  }
  const Outcome outcome = run(*action, request);
  return buildResponse(action->name, outcome.code, outcome.info, outcome.result, request.tag(),
                       outcome.more);
}

// A linear scan by exact name; the first match wins.
const CardReaderProcessor::Action* CardReaderProcessor::findAction(const std::string& name) {
  for (const Action& action : kActions) {
    if (name == action.name) return &action;
  }
  return nullptr;
}

const CardReaderProcessor::SessionAction* CardReaderProcessor::findSessionAction(
    const std::string& name) {
  for (const SessionAction& action : kSessionActions) {
    if (name == action.name) return &action;
  }
  return nullptr;
}

// The checks in the order the table gives; the lock only around the action
// itself, so it is released before the envelope is built and sent.
Outcome CardReaderProcessor::run(const Action& action, const Request& request) {
  Logger::instance().info(action.logLine);
  // missing is worked out once here. The needs flags decide whether it is reported before or after
  // the library check.
  const bool missing = action.required != nullptr && request.field(action.required).empty();
  // With kFieldFirst, the field error wins over the library error. With no library loaded and no
  // apdu field, cpuApdu answers kMissingApdu. cardM1Read without addr, in the same case, answers
  // 未加载动态库.
  if (missing && (action.needs & kFieldFirst)) return card::fail(action.missing);
  if ((action.needs & kLibrary) && !libraryLoaded()) return card::fail(kLibraryNotLoaded);
  if (missing) return card::fail(action.missing);
  // Actions without kReader run unlocked and never touch lastSessionUse_, whatever other flags
  // they carry.
  if ((action.needs & kReader) == 0) return (this->*action.handler)(request);
  // MutexLock releases at the return, after the handler and before processMessage builds the
  // envelope.
  MutexLock lock(readerMutex_);
  Outcome outcome = (this->*action.handler)(request);
  // Success or not, the card may now be in a state the page goes on from.
  if (action.needs & kKeepsSession) lastSessionUse_ = std::chrono::steady_clock::now();
  return outcome;
}
