/*
 * Builds the event envelope with code 0 and more -1. Any change other than kPresent is reported as
 * "removed", and the info text follows the same choice.
 */
#include "card/card_event.h"

#include "card/envelope.h"
#include "card/json_text.h"

std::string cardEventMessage(const std::string& tag, CardChange change, CardKind kind,
                             const std::string& uid) {
  const bool present = change == CardChange::kPresent;
  const std::string result = std::string("{\"event\":\"") + (present ? "present" : "removed") +
                             "\",\"kind\":\"" + cardKindName(kind) + "\",\"uid\":" +
                             jsonString(uid) + "}";
  return buildResponse("cardEvent", 0, present ? "检测到卡片放入" : "检测到卡片移开", result, tag,
                       -1);
}
