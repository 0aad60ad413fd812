/*
 * Makes one presence check per kind using the call the library offers for it. Identity cards use
 * Authenticate, ISO 15693 tags use an inventory, and every other kind is activated with its card
 * type. Only M1 cards, bank cards and tags fill the UID.
 */
#include "card/card_probe.h"

#include "card/action_support.h"

namespace {

constexpr std::size_t kAnswerSize = KELBO_ACTIVATE_BUFFER_MIN;
constexpr std::size_t kTagUidSize = 8;

int activationType(CardKind kind) {
  switch (kind) {
    case CardKind::kM1:
      return KELBO_CARD_TYPE_M1;
    case CardKind::kCpuContact:
      return KELBO_CARD_TYPE_CPU_CONTACT;
    case CardKind::kCpuContactless:
      return KELBO_CARD_TYPE_CPU_CONTACTLESS;
    // Bank cards, and any kind not named above, are activated with the bank card type.
    default:
      return KELBO_CARD_TYPE_BANK;
  }
}

// A CPU card answers activation with its ATR or ATS, which names the card's
// make, not the card: no UID for those.
bool answerIsUid(CardKind kind) { return kind == CardKind::kM1 || kind == CardKind::kBank; }

Presence activate(KelboSDK& sdk, CardKind kind) {
  unsigned char answer[kAnswerSize] = {0};
  int length = 0;
  Presence seen;
  seen.present = sdk.ActivateCard(activationType(kind), answer, &length) == 0;
  if (seen.present && answerIsUid(kind))
    seen.uid = bytesToHex(answer, card::clampLength(length, kAnswerSize));
  return seen;
}

Presence inventory(KelboSDK& sdk) {
  unsigned char uids[kAnswerSize] = {0};
  int count = 0;
  Presence seen;
  // A successful inventory that finds zero tags still counts as absent.
  seen.present = sdk.ISO15693_Inventory(uids, sizeof uids, &count) == 0 && count > 0;
  // The UID is taken as the first 8 bytes of the buffer; count is used only to tell whether any
  // tag answered.
  if (seen.present) seen.uid = bytesToHex(uids, kTagUidSize);
  return seen;
}

}  // namespace

Presence probeCard(KelboSDK& sdk, CardKind kind) {
  switch (kind) {
    case CardKind::kIdCard: {
      Presence seen;
      seen.present = sdk.Authenticate() == 0;
      return seen;
    }
    case CardKind::kIso15693:
      return inventory(sdk);
    default:
      return activate(sdk, kind);
  }
}
