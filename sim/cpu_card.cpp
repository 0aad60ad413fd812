// APDU exchange with the activated CPU cards: ZRD_ISO14443_TransApdu talks to
// the contactless card, ZRD_TransCommand to the contact card.
#include <cstring>

#include "sim_state.h"

using sim::Reader;

namespace {

bool commandValid(const unsigned char* command, int length) {
  // An empty command may come with no buffer at all.
  return length >= 0 && (command != nullptr || length == 0);
}

}  // namespace

int KELBO_CALL ZRD_ISO14443_TransApdu(int cardType, const unsigned char* command,
                                      int commandLength, unsigned char* response,
                                      int* responseLength) {
  return sim::runEntry(__func__, [&](Reader& r) -> int {
    // Checks run in a fixed order: arguments, then cardReady's result, then the activation flag,
    // so a bad argument reports KELBO_ERR_PARAM even when no card is present.
    if (cardType != KELBO_CARD_TYPE_CPU_CONTACTLESS || !commandValid(command, commandLength) ||
        response == nullptr || responseLength == nullptr) {
      return KELBO_ERR_PARAM;
    }
    const int ready = sim::cardReady(r, SIM_CARD_CPU_CONTACTLESS);
    if (ready != KELBO_OK) return ready;
    if (!r.sessions.contactlessActive) return KELBO_ERR_NOT_ACTIVATED;
    // Each card keeps its own APDU session: contactlessApdu here, contactApdu in ZRD_TransCommand.
    const sim::Bytes answer = sim::processApdu(r.sessions.contactlessApdu, command, commandLength);
    // The caller's buffer has the fixed size KELBO_APDU_RESPONSE_SIZE (512), so a longer answer is
    // refused as an internal error; nothing is copied and responseLength is left unset.
    if (answer.size() > KELBO_APDU_RESPONSE_SIZE) return KELBO_ERR_INTERNAL;
    std::memcpy(response, answer.data(), answer.size());
    *responseLength = static_cast<int>(answer.size());
    return KELBO_OK;
  });
}

int KELBO_CALL ZRD_TransCommand(const unsigned char* command, int commandLength,
                                unsigned char* response, int capacity, int* responseLength) {
  return sim::runEntry(__func__, [&](Reader& r) -> int {
    if (!commandValid(command, commandLength) || response == nullptr || capacity < 0 ||
        responseLength == nullptr) {
      return KELBO_ERR_PARAM;
    }
    const int ready = sim::cardReady(r, SIM_CARD_CPU_CONTACT);
    if (ready != KELBO_OK) return ready;
    if (!r.sessions.contactActive) return KELBO_ERR_NOT_ACTIVATED;
    const sim::Bytes answer = sim::processApdu(r.sessions.contactApdu, command, commandLength);
    // Here the caller states its capacity, so an answer that does not fit is a parameter error; a
    // capacity of 0 accepts only an empty answer.
    if (answer.size() > static_cast<std::size_t>(capacity)) return KELBO_ERR_PARAM;
    std::memcpy(response, answer.data(), answer.size());
    *responseLength = static_cast<int>(answer.size());
    return KELBO_OK;
  });
}
