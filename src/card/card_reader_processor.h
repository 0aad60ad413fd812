// The card-reader protocol: the welcome message, the dispatch of `_act` to
// the 50 actions and their replies. The dispatcher does what the actions
// share (the INFO line, the field and library checks, the reader lock, the
// envelope) as the action table says; each action, in one source file per
// family, does only its own work.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "card/card_watch.h"
#include "card/envelope.h"
#include "card/request.h"
#include "sdk/kelbo_sdk.h"
#include "sync/mutex.h"

class CardReaderProcessor {
 public:
  // `capabilities`: the enabled module names, in the order the welcome lists
  // them. Keeps a reference to `sdk`, which outlives the processor.
  CardReaderProcessor(std::vector<std::string> capabilities, KelboSDK& sdk);

  // Returns the welcome for a new client (empty on disconnect); a
  // disconnect ends the client's card watch.
  std::string onClientConnection(const std::string& clientId, bool connected);
  // Returns the reply for the client that sent `message`. Never throws: a
  // standard exception becomes the fixed internal-error reply.
  std::string onClientMessage(const std::string& clientId, const std::string& message);
  std::string processMessage(const std::string& message);
  // The same for a request of a connected client: the watch actions act on
  // that client's session.
  std::string processMessage(const std::string& message, const std::string& clientId);

  // Where card events go: queued on the client's connection (see
  // CardWatch::Post). Set before the server starts.
  void setEventSink(CardWatch::Post post) { watch_.setPost(std::move(post)); }
  // Ends every watch and the prober; called when the server stops, before
  // the library goes.
  void stopWatching() { watch_.shutdown(); }

  // The reader lock: held for an action's whole sequence of library calls so
  // two clients never interleave theirs on the one reader. Never held while a
  // reply is sent. Whoever calls the library outside an action (the service
  // manager's ZRD_CloseComm and unload at stop) takes it too.
  Mutex& readerMutex() RETURN_CAPABILITY(readerMutex_) { return readerMutex_; }

  using Handler = Outcome (CardReaderProcessor::*)(const Request& request);

  // One of the actions that activate a CPU card and answer with its ATR.
  struct AtrAction {
    int cardType;
    const char* flag;  // "powered" or "reset"
    const char* successInfo;
    const char* failureInfo;
  };

  // One of the M1 value-block actions that send an amount to the library.
  struct ValueAction {
    const char* amountKey;  // "numValue" or "numInit"
    const char* flag;       // "incremented", "decremented" or "initialized"
    const char* successInfo;
    const char* failureInfo;
    int (*call)(KelboSDK& sdk, int block, int amount);
  };

 private:
  // What the dispatcher does before an action's own work, in this order.
  enum Needs : unsigned {
    kFieldFirst = 1,  // the required field is checked before the library
    kLibrary = 2,     // refused with "未加载动态库" when the library is not loaded
    kReader = 4,      // runs under the reader lock
    // Leaves a card session a page's next request relies on (an activated
    // card, an authenticated M1 sector, a CPU card's APDU state): the card
    // prober holds off for a while after it.
    kKeepsSession = 8,
  };
  struct Action {
    const char* name;
    const char* logLine;  // the INFO line, logged first
    unsigned needs;
    const char* required;  // a field that must not be empty, or nullptr
    const char* missing;   // the 400 info when it is
    Handler handler;
  };
  static const Action kActions[];

  // The actions on the client's session rather than on the reader alone.
  using SessionHandler = Outcome (CardReaderProcessor::*)(const Request& request,
                                                          const std::string& clientId);
  struct SessionAction {
    const char* name;
    const char* logLine;
    SessionHandler handler;
  };
  static const SessionAction kSessionActions[];

  static const Action* findAction(const std::string& name);
  static const SessionAction* findSessionAction(const std::string& name);
  Outcome run(const Action& action, const Request& request);
  bool libraryLoaded() const { return sdk_.isLoaded(); }
  // {"version":...,"capabilities":[...]}: the welcome and getCapabilities both send it.
  std::string capabilityReport() const;

  // Identity card (idcard_actions.cpp).
  Outcome readIDCard(const Request& request);
  Outcome readIDCardEX(const Request& request);
  Outcome readIdentityCard(bool extended);

  // CPU cards (cpu_actions.cpp).
  Outcome answerToReset(const AtrAction& action);
  Outcome cpuPowerOn(const Request& request);
  Outcome cpuPowerOff(const Request& request);
  Outcome cpuApdu(const Request& request);
  Outcome cpuReset(const Request& request);
  Outcome mcardPowerOn(const Request& request);
  Outcome mcardRun(const Request& request);

  // M1 cards (m1_actions.cpp).
  Outcome cardM1Find(const Request& request);
  Outcome cardM1Auth(const Request& request);
  Outcome cardM1Read(const Request& request);
  Outcome cardM1BatchRead(const Request& request);
  Outcome cardM1Write(const Request& request);
  Outcome cardM1Inc(const Request& request);
  Outcome cardM1Dec(const Request& request);
  Outcome cardM1Restore(const Request& request);
  Outcome cardM1Transfer(const Request& request);
  Outcome cardM1ReadValue(const Request& request);
  Outcome cardM1InitValue(const Request& request);
  Outcome m1ValueOperation(const ValueAction& action, const Request& request);

  // 4442/4428 memory cards (card44_actions.cpp).
  Outcome card44PowerOn(const Request& request);
  Outcome card44PowerOff(const Request& request);
  Outcome card44Read(const Request& request);
  Outcome card44Write(const Request& request);
  Outcome card44AuthPIN(const Request& request);
  Outcome card44EditPIN(const Request& request);
  Outcome card44AuthNum(const Request& request);
  Outcome card44ReadPro(const Request& request);
  Outcome card44WritePro(const Request& request);

  // ISO 15693 tags (iso15693_actions.cpp).
  Outcome card15693Find(const Request& request);
  Outcome card15693Read(const Request& request);
  Outcome card15693Write(const Request& request);
  Outcome card15693WriteAFI(const Request& request);
  Outcome card15693LockAFI(const Request& request);
  Outcome card15693WriteDSFID(const Request& request);
  Outcome card15693LockDSFID(const Request& request);
  Outcome card15693Lock(const Request& request);
  Outcome card15693Info(const Request& request);

  // Reader and miscellaneous (device_actions.cpp).
  Outcome magRead(const Request& request);
  Outcome magWrite(const Request& request);
  Outcome version(const Request& request);
  Outcome serialNum(const Request& request);
  Outcome closeAnt(const Request& request);
  Outcome openAnt(const Request& request);
  Outcome beep(const Request& request);
  Outcome readBankNO(const Request& request);
  Outcome readSci(const Request& request);
  Outcome openPort(const Request& request) REQUIRES(readerMutex_);
  Outcome closePort(const Request& request) REQUIRES(readerMutex_);
  Outcome voice(const Request& request);
  Outcome getCapabilities(const Request& request);

  // Card watch (watch_actions.cpp).
  Outcome watchCards(const Request& request, const std::string& clientId);
  Outcome unwatchCards(const Request& request, const std::string& clientId);
  bool portOpen() EXCLUDES(readerMutex_);
  // One probe for the prober, under the reader lock; nullopt while the port
  // is closed or within the quiet time after a kKeepsSession action.
  std::optional<Presence> probeForWatch(CardKind kind) EXCLUDES(readerMutex_);

  const std::vector<std::string> capabilities_;
  KelboSDK& sdk_;
  Mutex readerMutex_;  // see readerMutex()
  // What the requests did with the reader that the prober must respect;
  // guarded by the reader lock. The port is the reader's: opened and closed
  // by openPort and closePort only (a new library starts with it closed).
  bool portOpen_ GUARDED_BY(readerMutex_) = false;
  std::chrono::steady_clock::time_point lastSessionUse_ GUARDED_BY(readerMutex_);
  // Last member: its prober, which calls probeForWatch, stops first.
  CardWatch watch_;
};
