// The test control interface (sim_control.h). These calls are not entry
// points of the vendor interface: they are neither counted nor logged.
#include <algorithm>
#include <cstring>
#include <string>

#include "profile.h"
#include "sim_state.h"

using sim::Reader;

namespace {

// Upper bound for SIM_SetCallDelay, in milliseconds: one minute.
constexpr int kMaxCallDelayMs = 60000;

// Runs `body` under the reader lock; no exception leaves the library.
template <typename Body>
int runControl(Body&& body) {
  // The lock_guard releases readerMutex on every exit, a throw from body included, so an exception
  // becomes KELBO_ERR_INTERNAL with the reader unlocked; otherwise the body's own status is passed
  // through.
  try {
    std::lock_guard<std::mutex> lock(sim::readerMutex());
    return body(sim::reader());
  } catch (...) {
    return KELBO_ERR_INTERNAL;
  }
}

}  // namespace

int KELBO_CALL SIM_Reset(void) {
  // The profile is read before taking the lock: reading a file needs none.
  try {
    const std::string path = sim::defaultProfilePath();
    // If startingDeck throws, the catch below returns KELBO_ERR_INTERNAL and the reader keeps its
    // old deck, since nothing has been assigned yet.
    sim::Deck deck = sim::startingDeck(path);
    return runControl([&](Reader& r) -> int {
      r.profilePath = path;
      sim::resetReader(r, std::move(deck));
      r.profileWatch.follow(sim::profilePathBesideLibrary());
      return KELBO_OK;
    });
  } catch (...) {
    return KELBO_ERR_INTERNAL;
  }
}

int KELBO_CALL SIM_LoadProfile(const char* path) {
  if (path == nullptr) return KELBO_ERR_PARAM;
  try {
    sim::Deck deck;
    // A profile that cannot be read fails with KELBO_ERR_IO before the lock is taken, leaving the
    // current deck and watch as they were.
    if (!sim::deckFromProfile(path, &deck)) return KELBO_ERR_IO;
    return runControl([&](Reader& r) -> int {
      sim::resetReader(r, std::move(deck));
      r.profileWatch.follow(path);
      return KELBO_OK;
    });
  } catch (...) {
    return KELBO_ERR_INTERNAL;
  }
}

int KELBO_CALL SIM_SetCardPresent(int card, int present) {
  return runControl([&](Reader& r) -> int {
    // Card numbers must lie from SIM_CARD_IDCARD to SIM_CARD_BANK before indexing present; present
    // must be exactly 0 or 1, so 2 gives KELBO_ERR_PARAM.
    if (card < SIM_CARD_IDCARD || card > SIM_CARD_BANK || (present != 0 && present != 1)) {
      return KELBO_ERR_PARAM;
    }
    r.deck.present[card] = present == 1;
    // A card put back must be found and activated again.
    sim::takeCardOff(r.sessions, card);
    return KELBO_OK;
  });
}

int KELBO_CALL SIM_ForceStatus(const char* entryPoint, int status) {
  return runControl([&](Reader& r) -> int {
    if (entryPoint == nullptr || !sim::isEntryPointName(entryPoint)) return KELBO_ERR_PARAM;
    // A later call for the same name replaces the earlier status; any int is stored as given.
    r.forcedStatuses[entryPoint] = status;
    return KELBO_OK;
  });
}

int KELBO_CALL SIM_ClearForcedStatuses(void) {
  return runControl([&](Reader& r) -> int {
    r.forcedStatuses.clear();
    return KELBO_OK;
  });
}

int KELBO_CALL SIM_CallCount(const char* entryPoint) {
  return runControl([&](Reader& r) -> int {
    if (entryPoint == nullptr || !sim::isEntryPointName(entryPoint)) return KELBO_ERR_PARAM;
    const auto it = r.callCounts.find(entryPoint);
    return it == r.callCounts.end() ? 0 : it->second;
  });
}

int KELBO_CALL SIM_CallLog(char* out, int capacity) {
  return runControl([&](Reader& r) -> int {
    // A null out with capacity 0 is a size query: nothing is written and the full length comes
    // back.
    if (capacity < 0 || (out == nullptr && capacity > 0)) return KELBO_ERR_PARAM;
    const std::string& log = r.callLog;
    if (capacity > 0) {
      // The copy is cut to capacity - 1 bytes plus a terminator, yet the return is always the
      // whole log size: with a 10-byte log and capacity 4, three bytes are copied and 10 is
      // returned, so the caller can retry with 11.
      const std::size_t n = std::min<std::size_t>(log.size(), capacity - 1);
      std::memcpy(out, log.data(), n);
      out[n] = '\0';
    }
    return static_cast<int>(log.size());
  });
}

int KELBO_CALL SIM_SetCallDelay(int milliseconds) {
  return runControl([&](Reader& r) -> int {
    if (milliseconds < 0 || milliseconds > kMaxCallDelayMs) return KELBO_ERR_PARAM;
    r.callDelayMs = milliseconds;
    return KELBO_OK;
  });
}
