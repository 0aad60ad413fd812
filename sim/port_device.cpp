// The reader itself: communication port, antenna field, buzzer and the
// security module's number.
#include <algorithm>
#include <cstring>

#include "sim_state.h"

using sim::Reader;

namespace {

// Opening resets every session, so cards must be activated and authenticated again even when the
// port was already open; the antenna comes on with it.
void openPort(Reader& r) {
  r.portOpen = true;
  r.antennaOn = true;
  r.sessions = sim::Sessions();
}

}  // namespace

int KELBO_CALL ZRD_InitComm(int port) {
  return sim::runEntry(__func__, [&](Reader& r) -> int {
    // Numbers outside 0 to 65535 are a parameter error; numbers in range but absent from the
    // profile's port list give KELBO_ERR_PORT_UNKNOWN.
    if (port < 0 || port > 65535) return KELBO_ERR_PARAM;
    const auto& ports = r.deck.ports;
    if (std::find(ports.begin(), ports.end(), port) == ports.end()) return KELBO_ERR_PORT_UNKNOWN;
    openPort(r);
    return KELBO_OK;
  });
}

int KELBO_CALL ZRD_InitComm_Path(const char* devicePath) {
  return sim::runEntry(__func__, [&](Reader& r) -> int {
    if (devicePath == nullptr) return KELBO_ERR_PARAM;
    const auto& paths = r.deck.devicePaths;
    // The path must equal a profile entry exactly, character for character.
    if (std::find(paths.begin(), paths.end(), devicePath) == paths.end()) {
      return KELBO_ERR_PORT_UNKNOWN;
    }
    openPort(r);
    return KELBO_OK;
  });
}

int KELBO_CALL ZRD_CloseComm(void) {
  return sim::runEntry(__func__, [&](Reader& r) -> int {
    // Closing always succeeds, even when no port was open, and drops every session.
    r.portOpen = false;
    r.antennaOn = false;
    r.sessions = sim::Sessions();
    return KELBO_OK;
  });
}

int KELBO_CALL ZRD_GetSAMID(unsigned char* samid, int capacity, int* length) {
  return sim::runEntry(__func__, [&](Reader& r) -> int {
    if (samid == nullptr || length == nullptr || capacity < 0) return KELBO_ERR_PARAM;
    if (!r.portOpen) return KELBO_ERR_PORT_CLOSED;
    // The number's text without its terminating zero.
    const std::string& text = r.deck.samId;
    // The buffer must hold the whole text; a shorter one is refused rather than filled in part,
    // and *length is written only on success.
    if (static_cast<std::size_t>(capacity) < text.size()) return KELBO_ERR_PARAM;
    std::memcpy(samid, text.data(), text.size());
    *length = static_cast<int>(text.size());
    return KELBO_OK;
  });
}

int KELBO_CALL ZRD_GetSAMIDToStr(char* text, int* value) {
  return sim::runEntry(__func__, [&](Reader& r) -> int {
    if (text == nullptr || value == nullptr) return KELBO_ERR_PARAM;
    if (!r.portOpen) return KELBO_ERR_PORT_CLOSED;
    // The profile keeps the text below the caller's 100 bytes.
    const std::string& id = r.deck.samId;
    // Longer text is cut to KELBO_SAMID_TEXT_SIZE - 1 bytes so the zero byte still fits; *value
    // receives the copied length.
    const std::size_t n = std::min<std::size_t>(id.size(), KELBO_SAMID_TEXT_SIZE - 1);
    std::memcpy(text, id.data(), n);
    text[n] = '\0';
    *value = static_cast<int>(n);
    return KELBO_OK;
  });
}

int KELBO_CALL ZRD_SetAntPower(int on) {
  return sim::runEntry(__func__, [&](Reader& r) -> int {
    if (on != 0 && on != 1) return KELBO_ERR_PARAM;
    if (!r.portOpen) return KELBO_ERR_PORT_CLOSED;
    // Cards in the field lose power with it and must be activated again.
    if (on == 0) sim::dropContactlessSessions(r.sessions);
    // Switching the antenna back on restores power only; sessions dropped earlier stay dropped.
    r.antennaOn = on == 1;
    return KELBO_OK;
  });
}

int KELBO_CALL ZRD_Buzzer(int mode, int count, int duration) {
  return sim::runEntry(__func__, [&](Reader& r) -> int {
    if (mode < 0 || count < 0 || duration < 0) return KELBO_ERR_PARAM;
    if (!r.portOpen) return KELBO_ERR_PORT_CLOSED;
    // Only the arguments and the open port are checked; no state changes.
    return KELBO_OK;
  });
}
