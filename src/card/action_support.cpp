/*
 * Helpers the action families call: finding a card by activating it, cutting text out of a fixed
 * library buffer, and checking hex fields before they reach the library.
 */
#include "card/action_support.h"

#include <cstring>

namespace card {

namespace {
constexpr std::size_t kUidSize = 64;
}  // namespace

Outcome findCard(KelboSDK& sdk, int cardType, const char* okInfo, const char* failInfo) {
  unsigned char uid[kUidSize] = {0};
  int uidLength = 0;
  // Any nonzero status is a failure, and the reply still carries a result with an empty uid and
  // found set to false.
  if (sdk.ActivateCard(cardType, uid, &uidLength) != 0) {
    return fail(failInfo, "{\"uid\":\"\",\"found\":false}");
  }
  const std::string hex = bytesToHex(uid, clampLength(uidLength, kUidSize));
  return ok(okInfo, "{\"uid\":\"" + hex + "\",\"found\":true}");
}

std::string boundedText(const char* buffer, std::size_t offset, std::size_t size) {
  const char* start = buffer + offset;
  // memchr scans only `size` bytes, so a field that fills its slot with no NUL yields exactly
  // `size` characters.
  const void* nul = std::memchr(start, '\0', size);
  std::size_t length = nul != nullptr ? static_cast<const char*>(nul) - start : size;
  return std::string(start, length);
}

HexCheck checkHexField(const std::string& text, std::size_t bytes) {
  if (!isPlainHex(text)) return HexCheck::kNotHex;
  std::size_t digits = 0;
  for (char c : text) {
    if (c != ' ') ++digits;
  }
  // Blanks are not counted as digits. With bytes set to 4, "0A1B2C3D" has 8 digits and gives kOk,
  // while 6 digits give kWrongLength.
  return digits == bytes * 2 ? HexCheck::kOk : HexCheck::kWrongLength;
}

}  // namespace card
