// One look at the reader for one kind of card: is one there, and which.
//
// The calls are the lightest the library offers for each kind, and none
// leaves state behind that a later request of a page depends on:
// - identity card: ZRD_Authenticate (finds and selects it). readIDCard runs
//   its whole authenticate-read-decode sequence under one reader lock, so no
//   page keeps an identity-card session between requests;
// - ISO 15693 tag: ZRD_ISO15693_Inventory, a read-only inventory; the tag
//   keeps no session;
// - M1, contact and contactless CPU, bank card: ZRD_ActivateCard with the
//   kind's card type. Activation selects the card afresh and so ends an M1
//   sector authentication or a CPU card's APDU session; that is why the
//   prober does not probe at all while such a session is in use (see
//   CardReaderProcessor::probeCard).
#pragma once

#include <string>

#include "card/card_kind.h"
#include "sdk/kelbo_sdk.h"

struct Presence {
  bool present = false;
  std::string uid;  // hex; empty when the kind has no UID (identity card, CPU cards)

  bool operator==(const Presence& other) const {
    return present == other.present && uid == other.uid;
  }
  bool operator!=(const Presence& other) const { return !(*this == other); }
};

// The caller holds the reader lock and has checked that the library is loaded.
Presence probeCard(KelboSDK& sdk, CardKind kind);
