/*
 * Both conversions run one hand-written decimal parser that reports whether any digits were found
 * and whether they fit in an int. toIntLenient ignores that verdict and keeps the value the parser
 * left, while toIntStrict turns each failure into an exception.
 */
#include "card/conversions.h"

#include <cctype>
#include <cstdint>
#include <limits>
#include <stdexcept>

namespace {

enum class Parse { kOk, kNoDigits, kOutOfRange };

Parse parseDecimal(const std::string& text, int& value) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // The negative limit is one larger than the positive one, and it is worked in 64 bits so the
  // negation cannot overflow: "-2147483648" reaches a magnitude of exactly 2147483648, which is
  // not above the limit, so it is accepted.
  const std::int64_t limit = negative ? -static_cast<std::int64_t>(std::numeric_limits<int>::min())
                                      : std::numeric_limits<int>::max();
  std::int64_t magnitude = 0;
  bool any = false, overflow = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    any = true;
    // After overflow is seen, the remaining digits are skipped over but not added, so a digit run
    // of any length cannot overflow the 64-bit magnitude.
    if (!overflow) {
      magnitude = magnitude * 10 + (text[i] - '0');
      if (magnitude > limit) overflow = true;
    }
  }
  // A sign alone, or text such as "abc", ends here with 0.
  if (!any) {
    value = 0;
    return Parse::kNoDigits;
  }
  if (overflow) {
    value = negative ? std::numeric_limits<int>::min() : std::numeric_limits<int>::max();
    return Parse::kOutOfRange;
  }
  value = static_cast<int>(negative ? -magnitude : magnitude);
  return Parse::kOk;
}

}  // namespace

int toIntLenient(const std::string& text) {
  int value = 0;
  parseDecimal(text, value);
  return value;
}

int toIntStrict(const std::string& text) {
  int value = 0;
  switch (parseDecimal(text, value)) {
    case Parse::kNoDigits: throw std::invalid_argument("invalid stoi argument");
    case Parse::kOutOfRange: throw std::out_of_range("stoi argument out of range");
    case Parse::kOk: break;
  }
  return value;
}
