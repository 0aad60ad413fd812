// What every action family shares: the reply, the log line, the checks.
#pragma once

#include <cstddef>
#include <string>

#include "card/conversions.h"
#include "card/envelope.h"
#include "card/hex.h"
#include "card/json_text.h"
#include "card/request_fields.h"
#include "log/logger.h"

namespace card {

constexpr const char kLibraryNotLoaded[] = "未加载动态库";

inline std::string reply(const std::string& action, int code, const std::string& info,
                         const std::string& result, const std::string& tag, int more = -1) {
  return buildResponse(action, code, info, result, tag, more);
}

inline void logAction(const char* line) { Logger::instance().info(line); }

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
