// Contactless bank card: the card number and expiry, read after activation.
#include <cstring>

#include "sim_state.h"

using sim::Reader;

int KELBO_CALL ZRD_BC_Read_Content(char* record) {
  return sim::runEntry(__func__, [&](Reader& r) -> int {
    if (record == nullptr) return KELBO_ERR_PARAM;
    const int ready = sim::cardReady(r, SIM_CARD_BANK);
    if (ready != KELBO_OK) return ready;
    if (!r.sessions.bankActive) return KELBO_ERR_NOT_ACTIVATED;
    // The profile keeps both texts short: each ends well inside its slot.
    const std::string& number = r.deck.bank.number;
    const std::string& expiry = r.deck.bank.expiry;
    static_assert(KELBO_BANK_EXPIRY_OFFSET - KELBO_BANK_NUMBER_OFFSET > 20, "number slot");
    std::memset(record, 0, KELBO_BANK_RECORD_SIZE);
    std::memcpy(record + KELBO_BANK_NUMBER_OFFSET, number.c_str(), number.size() + 1);
    std::memcpy(record + KELBO_BANK_EXPIRY_OFFSET, expiry.c_str(), expiry.size() + 1);
    return KELBO_OK;
  });
}
