// The one simulated reader of the process: its deck, port, antenna, card
// sessions and the test accounting, all guarded by one mutex, and the frame
// every entry point runs in.
#pragma once

#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "apdu_processor.h"
#include "deck.h"
#include "kelbo/kelbo_api.h"
#include "profile_watch.h"
#include "sim_control.h"

namespace sim {

// What the reader has done with the cards since they came into the field.
// Cleared when a card leaves, the field drops or the port closes.
struct Sessions {
  bool idSelected = false;    // ZRD_Authenticate found the identity card
  int idReadMode = 0;         // 0 until ZRD_ReadContent succeeded, then 1 or 6
  bool m1Active = false;      // ZRD_ActivateCard(KELBO_CARD_TYPE_M1)
  int m1AuthSector = -1;      // sector the last authentication opened, -1 none
  bool contactActive = false; // ZRD_ActivateCard(KELBO_CARD_TYPE_CPU_CONTACT)
  ApduSession contactApdu;
  bool contactlessActive = false;  // ZRD_ActivateCard(KELBO_CARD_TYPE_CPU_CONTACTLESS)
  ApduSession contactlessApdu;
  bool bankActive = false;  // ZRD_ActivateCard(KELBO_CARD_TYPE_BANK)
};

struct Reader {
  std::string profilePath;  // the profile SIM_Reset reloads; empty: default deck
  Deck deck;
  bool portOpen = false;
  bool antennaOn = false;
  Sessions sessions;
  int idCharset = 2;

  // Test accounting (sim_control.h).
  std::map<std::string, int> callCounts;
  std::map<std::string, int> forcedStatuses;
  std::string callLog;
  int callDelayMs = 0;
  // Call-log thread numbers handed out since the last reset. Kept here rather
  // than in thread-local storage: the library is loaded and unloaded again
  // and again, and a thread-local of an unloaded library leaves a dead entry
  // behind in every thread (the leak checker trips over it at exit). A thread
  // that has ended may pass its number on to a later one with the same id.
  std::map<std::thread::id, int> threadNumbers;
  // The call log file of the deck's callLogFile, open while it is named.
  std::ofstream callLogOut;
  std::string callLogOutPath;

  // The profile whose [cards] section is applied again when the file
  // changes: the one beside the library, or the one SIM_LoadProfile loaded.
  ProfileWatch profileWatch;
};

// The lock that guards the reader. Held for the whole of each entry point's
// work and each control call; never held while a call sleeps its delay.
std::mutex& readerMutex();
// The reader, loaded from its profile on first use. Caller holds readerMutex().
Reader& reader();

// Replaces the deck by `deck` and clears port, antenna, sessions and the
// accounting. Caller holds readerMutex().
void resetReader(Reader& r, Deck deck);
// Takes every contactless card out of its session (the field went off).
void dropContactlessSessions(Sessions& s);
// Ends the session of one card (SIM_CARD_*): it left the reader, or came
// back and must be found and activated again.
void takeCardOff(Sessions& s, int card);

// KELBO_OK when the port is open, for a contactless card (every card but the
// contact CPU card) the field is on,
// and card `card` (SIM_CARD_*) lies on the reader; else the first failure.
int cardReady(const Reader& r, int card);

// True when `name` is one of the 38 entry points.
bool isEntryPointName(const std::string& name);

// Counts and logs the call, sleeps the configured delay and returns true with
// `*forced` set when a status is forced for `name`. Takes the lock itself.
bool beginCall(const char* name, int* forced);

// The frame of every entry point: accounting first, then `body(reader)`
// under the lock. No exception leaves the library.
template <typename Body>
int runEntry(const char* name, Body&& body) {
  try {
    int forced = 0;
    if (beginCall(name, &forced)) return forced;
    std::lock_guard<std::mutex> lock(readerMutex());
    return body(reader());
  } catch (...) {
    return KELBO_ERR_INTERNAL;
  }
}

}  // namespace sim
