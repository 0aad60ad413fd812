// The card-reader protocol: the welcome message, the dispatch of `_act` to
// the 50 actions and their replies. One source file per action family.
#pragma once

#include <mutex>
#include <string>

#include "config/service_config.h"
#include "sdk/kelbo_sdk.h"

class CardReaderProcessor {
 public:
  // Keeps references: both outlive the processor (the service manager owns all three).
  CardReaderProcessor(const ServiceConfig& config, KelboSDK& sdk);

  // Returns the welcome for a new client (empty on disconnect).
  std::string onClientConnection(const std::string& clientId, bool connected);
  // Returns the reply for the client that sent `message`. Never throws: a
  // standard exception becomes the fixed internal-error reply.
  std::string onClientMessage(const std::string& clientId, const std::string& message);
  std::string processMessage(const std::string& message);

  // The reader lock: held for an action's whole sequence of library calls so
  // two clients never interleave theirs on the one reader. Never held while a
  // reply is sent. Whoever calls the library outside an action (the service
  // manager's ZRD_CloseComm and unload at stop) takes it too.
  std::mutex& readerMutex() { return readerMutex_; }

  using Handler = std::string (CardReaderProcessor::*)(const std::string& request,
                                                       const std::string& tag);

  // One of the actions that activate a CPU card and answer with its ATR.
  struct AtrAction {
    const char* name;
    const char* logLine;
    int cardType;
    const char* flag;  // "powered" or "reset"
    const char* successInfo;
    const char* failureInfo;
  };

 private:
  bool libraryLoaded() const { return sdk_.isLoaded(); }
  // {"version":...,"capabilities":[...]}: the welcome and getCapabilities both send it.
  std::string capabilityReport() const;

  // Identity card (idcard_actions.cpp).
  std::string readIDCard(const std::string& request, const std::string& tag);
  std::string readIDCardEX(const std::string& request, const std::string& tag);
  std::string readIdentityCard(const char* action, bool extended, const std::string& tag);

  // CPU cards (cpu_actions.cpp).
  std::string answerToReset(const AtrAction& action, const std::string& tag);
  std::string cpuPowerOn(const std::string& request, const std::string& tag);
  std::string cpuPowerOff(const std::string& request, const std::string& tag);
  std::string cpuApdu(const std::string& request, const std::string& tag);
  std::string cpuReset(const std::string& request, const std::string& tag);
  std::string mcardPowerOn(const std::string& request, const std::string& tag);
  std::string mcardRun(const std::string& request, const std::string& tag);

  // M1 cards (m1_actions.cpp).
  std::string cardM1Find(const std::string& request, const std::string& tag);
  std::string cardM1Auth(const std::string& request, const std::string& tag);
  std::string cardM1Read(const std::string& request, const std::string& tag);
  std::string cardM1BatchRead(const std::string& request, const std::string& tag);
  std::string cardM1Write(const std::string& request, const std::string& tag);
  std::string cardM1Inc(const std::string& request, const std::string& tag);
  std::string cardM1Dec(const std::string& request, const std::string& tag);
  std::string cardM1Restore(const std::string& request, const std::string& tag);
  std::string cardM1Transfer(const std::string& request, const std::string& tag);
  std::string cardM1ReadValue(const std::string& request, const std::string& tag);
  std::string cardM1InitValue(const std::string& request, const std::string& tag);
  std::string m1ValueOperation(const char* action, const char* amountKey,
                               const std::string& request, const std::string& tag);

  // 4442/4428 memory cards (card44_actions.cpp).
  std::string card44PowerOn(const std::string& request, const std::string& tag);
  std::string card44PowerOff(const std::string& request, const std::string& tag);
  std::string card44Read(const std::string& request, const std::string& tag);
  std::string card44Write(const std::string& request, const std::string& tag);
  std::string card44AuthPIN(const std::string& request, const std::string& tag);
  std::string card44EditPIN(const std::string& request, const std::string& tag);
  std::string card44AuthNum(const std::string& request, const std::string& tag);
  std::string card44ReadPro(const std::string& request, const std::string& tag);
  std::string card44WritePro(const std::string& request, const std::string& tag);

  // ISO 15693 tags (iso15693_actions.cpp).
  std::string card15693Find(const std::string& request, const std::string& tag);
  std::string card15693Read(const std::string& request, const std::string& tag);
  std::string card15693Write(const std::string& request, const std::string& tag);
  std::string card15693WriteAFI(const std::string& request, const std::string& tag);
  std::string card15693LockAFI(const std::string& request, const std::string& tag);
  std::string card15693WriteDSFID(const std::string& request, const std::string& tag);
  std::string card15693LockDSFID(const std::string& request, const std::string& tag);
  std::string card15693Lock(const std::string& request, const std::string& tag);
  std::string card15693Info(const std::string& request, const std::string& tag);

  // Reader and miscellaneous (device_actions.cpp).
  std::string magRead(const std::string& request, const std::string& tag);
  std::string magWrite(const std::string& request, const std::string& tag);
  std::string version(const std::string& request, const std::string& tag);
  std::string serialNum(const std::string& request, const std::string& tag);
  std::string closeAnt(const std::string& request, const std::string& tag);
  std::string openAnt(const std::string& request, const std::string& tag);
  std::string beep(const std::string& request, const std::string& tag);
  std::string readBankNO(const std::string& request, const std::string& tag);
  std::string readSci(const std::string& request, const std::string& tag);
  std::string openPort(const std::string& request, const std::string& tag);
  std::string closePort(const std::string& request, const std::string& tag);
  std::string voice(const std::string& request, const std::string& tag);
  std::string getCapabilities(const std::string& request, const std::string& tag);

  struct Action {
    const char* name;
    Handler handler;
  };
  static const Action kActions[];

  const ServiceConfig& config_;
  KelboSDK& sdk_;
  std::mutex readerMutex_;  // see readerMutex()
};
