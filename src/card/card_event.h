// The message a watching page is sent when a card comes or goes: an
// envelope like every reply, action "cardEvent", tagged with the tag of the
// watchCards request that set the watch, so a client routes it there.
#pragma once

#include <string>

#include "card/card_kind.h"

enum class CardChange { kPresent, kRemoved };

// `uid`: the card's UID in hex, empty when unknown (a removed card keeps the
// UID it was reported with).
std::string cardEventMessage(const std::string& tag, CardChange change, CardKind kind,
                             const std::string& uid);
