#include "sim_state.h"

#include <chrono>
#include <thread>

#include "profile.h"

namespace sim {

namespace {

const char* const kEntryPoints[] = {
#define SIM_ENTRY_POINT_NAME(name, ret, params, args, need, stack) "ZRD_" #name,
    KELBO_ENTRY_POINTS(SIM_ENTRY_POINT_NAME)
#undef SIM_ENTRY_POINT_NAME
};

// A long demo run must not grow the log without bound: past this size the
// older half is dropped.
constexpr std::size_t kMaxCallLogBytes = 1 << 20;

std::mutex g_mutex;

// Thread numbers count from 1 after each reset, so a test's log reads
// "1 ..." for the first thread that calls after its SIM_Reset.
constexpr std::size_t kMaxThreadNumbers = 4096;  // a long demo run starts over

int threadNumber(Reader& r) {
  if (r.threadNumbers.size() >= kMaxThreadNumbers) r.threadNumbers.clear();
  const auto inserted = r.threadNumbers.emplace(std::this_thread::get_id(),
                                                static_cast<int>(r.threadNumbers.size()) + 1);
  return inserted.first->second;
}

void appendCallLog(Reader& r, int thread, const char* name) {
  r.callLog += std::to_string(thread);
  r.callLog += ' ';
  r.callLog += name;
  r.callLog += '\n';
  if (r.callLog.size() > kMaxCallLogBytes) {
    const std::size_t cut = r.callLog.find('\n', r.callLog.size() / 2);
    r.callLog.erase(0, cut == std::string::npos ? r.callLog.size() : cut + 1);
  }
}

// The line of the call log, also in the file a test in another process
// reads, flushed so it can read while the reader runs.
void appendCallLogFile(Reader& r, int thread, const char* name) {
  const std::string& path = r.deck.callLogFile;
  if (path.empty()) return;
  if (r.callLogOutPath != path) {
    r.callLogOut.close();
    r.callLogOut.clear();
    r.callLogOut.open(path, std::ios::app | std::ios::binary);
    r.callLogOutPath = path;
  }
  r.callLogOut << thread << ' ' << name << '\n' << std::flush;
}

// The cards of the profile again, once its file changed on disk. The rest of
// the deck stays: what was written to the cards is kept.
void refreshCards(Reader& r) {
  if (!r.profileWatch.changed()) return;
  CardPresence present;
  // A removed or unreadable file leaves the cards where they are.
  if (!cardsFromProfile(r.profileWatch.path(), &present)) return;
  for (int card = SIM_CARD_IDCARD; card <= SIM_CARD_BANK; ++card) {
    if (present[card] == r.deck.present[card]) continue;
    r.deck.present[card] = present[card];
    takeCardOff(r.sessions, card);
  }
}

// Read the profile when the library is loaded, as a vendor library reads its
// configuration, rather than in the middle of the first card action.
struct LoadAtStart {
  LoadAtStart() {
    try {
      std::lock_guard<std::mutex> lock(g_mutex);
      reader();
    } catch (...) {
      // The first entry point call tries again.
    }
  }
} g_loadAtStart;

}  // namespace

std::mutex& readerMutex() { return g_mutex; }

Reader& reader() {
  static Reader r;
  static bool loaded = false;
  if (!loaded) {
    r.profilePath = defaultProfilePath();
    resetReader(r, startingDeck(r.profilePath));
    r.profileWatch.follow(profilePathBesideLibrary());
    loaded = true;
  }
  return r;
}

void resetReader(Reader& r, Deck deck) {
  r.deck = std::move(deck);
  r.portOpen = false;
  r.antennaOn = false;
  r.sessions = Sessions();
  r.idCharset = 2;
  r.callCounts.clear();
  r.forcedStatuses.clear();
  r.callLog.clear();
  r.callDelayMs = 0;
  r.threadNumbers.clear();
}

void takeCardOff(Sessions& s, int card) {
  switch (card) {
    case SIM_CARD_IDCARD:
      s.idSelected = false;
      s.idReadMode = 0;
      break;
    case SIM_CARD_M1:
      s.m1Active = false;
      s.m1AuthSector = -1;
      break;
    case SIM_CARD_CPU_CONTACT:
      s.contactActive = false;
      s.contactApdu = ApduSession();
      break;
    case SIM_CARD_CPU_CONTACTLESS:
      s.contactlessActive = false;
      s.contactlessApdu = ApduSession();
      break;
    case SIM_CARD_BANK:
      s.bankActive = false;
      break;
    default:  // the ISO 15693 tag keeps no session
      break;
  }
}


void dropContactlessSessions(Sessions& s) {
  // What an identity-card read fetched stays with the reader for decoding;
  // the card itself has to be found again.
  s.idSelected = false;
  s.m1Active = false;
  s.m1AuthSector = -1;
  s.contactlessActive = false;
  s.contactlessApdu = ApduSession();
  s.bankActive = false;
}

int cardReady(const Reader& r, int card) {
  if (!r.portOpen) return KELBO_ERR_PORT_CLOSED;
  // The identity card is read over the field too; only the contact card is not.
  const bool contactless = card != SIM_CARD_CPU_CONTACT;
  if (contactless && !r.antennaOn) return KELBO_ERR_ANTENNA_OFF;
  if (!r.deck.present[card]) return KELBO_ERR_NO_CARD;
  return KELBO_OK;
}

bool isEntryPointName(const std::string& name) {
  for (const char* e : kEntryPoints) {
    if (name == e) return true;
  }
  return false;
}

bool beginCall(const char* name, int* forced) {
  int delayMs;
  bool isForced = false;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    Reader& r = reader();
    refreshCards(r);
    ++r.callCounts[name];
    const int thread = threadNumber(r);
    appendCallLog(r, thread, name);
    appendCallLogFile(r, thread, name);
    delayMs = r.callDelayMs;
    const auto it = r.forcedStatuses.find(name);
    if (it != r.forcedStatuses.end()) {
      isForced = true;
      *forced = it->second;
    }
  }
  if (delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
  return isForced;
}

}  // namespace sim
