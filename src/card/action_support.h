// What every action family shares: its answers, the checks of its fields.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

#include "card/conversions.h"
#include "card/envelope.h"
#include "card/hex.h"
#include "card/json_text.h"
#include "card/request.h"
#include "sdk/kelbo_sdk.h"

namespace card {

inline Outcome ok(std::string info, std::string result, int more = -1) {
  return Outcome{0, std::move(info), std::move(result), more};
}
// Failures answer 400.
inline Outcome fail(std::string info, std::string result = std::string()) {
  return Outcome{400, std::move(info), std::move(result), -1};
}
inline Outcome okOrFail(bool succeeded, const char* okInfo, const char* failInfo,
                        std::string result) {
  return succeeded ? ok(okInfo, std::move(result)) : fail(failInfo, std::move(result));
}

// Activates a card of `cardType` and answers with its UID, as the find
// actions do.
Outcome findCard(KelboSDK& sdk, int cardType, const char* okInfo, const char* failInfo);

// A length the library reported, kept inside the buffer it wrote.
inline std::size_t clampLength(int length, std::size_t capacity) {
  if (length < 0) return 0;
  return static_cast<std::size_t>(length) < capacity ? static_cast<std::size_t>(length) : capacity;
}

// The text at `offset`, up to its NUL but never past `size` bytes.
std::string boundedText(const char* buffer, std::size_t offset, std::size_t size);

// Checks of a hex field that goes to the library as exactly `bytes` bytes.
enum class HexCheck { kOk, kNotHex, kWrongLength };
HexCheck checkHexField(const std::string& text, std::size_t bytes);

}  // namespace card
