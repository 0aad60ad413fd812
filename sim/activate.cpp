// Card activation: wake a card of the asked kind and return its answer (UID,
// ATR or ATS). Answers are at most 64 bytes, the smallest buffer any caller
// passes.
#include <algorithm>
#include <cstring>

#include "m1_card.h"
#include "sim_state.h"

using sim::Reader;

namespace {

// Translates a reader card-type code into the simulated card kind; 0 marks an unknown code, which
// ZRD_ActivateCard refuses as a parameter error before touching any state.
int cardOfType(int cardType) {
  switch (cardType) {
    case KELBO_CARD_TYPE_ISO15693:
      return SIM_CARD_ISO15693;
    case KELBO_CARD_TYPE_M1:
      return SIM_CARD_M1;
    case KELBO_CARD_TYPE_CPU_CONTACT:
      return SIM_CARD_CPU_CONTACT;
    case KELBO_CARD_TYPE_CPU_CONTACTLESS:
      return SIM_CARD_CPU_CONTACTLESS;
    case KELBO_CARD_TYPE_BANK:
      return SIM_CARD_BANK;
    default:
      return 0;
  }
}

// Marks the card active and returns its answer.
sim::Bytes activate(Reader& r, int cardType) {
  sim::Sessions& s = r.sessions;
  const sim::Deck& d = r.deck;
  switch (cardType) {
    case KELBO_CARD_TYPE_M1: {
      s.m1Active = true;
      // Activation drops any earlier authentication, so a sector must be authenticated again after
      // each activation.
      s.m1AuthSector = -1;
      const sim::M1Uid uid = sim::m1Uid(d.m1);
      return sim::Bytes(uid.begin(), uid.end());
    }
    case KELBO_CARD_TYPE_ISO15693:
      // An ISO 15693 tag keeps no activation flag; activation only reports its UID.
      return sim::Bytes(d.tag.uid.begin(), d.tag.uid.end());
    case KELBO_CARD_TYPE_CPU_CONTACT:
      s.contactActive = true;
      // A fresh ApduSession clears the selected file, so each activation starts with nothing
      // selected.
      s.contactApdu = sim::ApduSession();
      return d.contactAtr;
    case KELBO_CARD_TYPE_CPU_CONTACTLESS:
      s.contactlessActive = true;
      s.contactlessApdu = sim::ApduSession();
      return d.contactlessAts;
    // Only the bank card reaches here, since cardOfType has already refused every other code.
    default:
      s.bankActive = true;
      return sim::Bytes(d.bank.uid.begin(), d.bank.uid.end());
  }
}

}  // namespace

int KELBO_CALL ZRD_ActivateCard(int cardType, unsigned char* answer, int* length) {
  return sim::runEntry(__func__, [&](Reader& r) -> int {
    const int card = cardOfType(cardType);
    if (answer == nullptr || length == nullptr || card == 0) return KELBO_ERR_PARAM;
    // Readiness is checked before activate, so a failure leaves the sessions unchanged.
    const int ready = sim::cardReady(r, card);
    if (ready != KELBO_OK) return ready;
    const sim::Bytes out = activate(r, cardType);
    // Longer answers are cut at 64 bytes so the copy never passes the smallest buffer a caller
    // gives.
    const std::size_t n = std::min<std::size_t>(out.size(), KELBO_ACTIVATE_BUFFER_MIN);
    std::memcpy(answer, out.data(), n);
    *length = static_cast<int>(n);
    return KELBO_OK;
  });
}
