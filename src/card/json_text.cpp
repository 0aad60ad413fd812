/*
 * Turns request and library text into content that keeps a reply valid JSON and UTF-8, and checks
 * number texts before they are echoed bare. jsonEscape walks the bytes: it copies whole UTF-8
 * sequences, replaces malformed ones with U+FFFD, and escapes quote, backslash and control bytes;
 * jsonString wraps the result in quotes. isJsonNumber matches the number grammar.
 * jsonNumberIsFinite, meant for text that already passed that check, estimates the decimal
 * exponent of the first significant digit to reject large magnitudes.
 */
#include "card/json_text.h"

#include <cstdio>

#include "text/utf8.h"

namespace {

const char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

}  // namespace

std::string jsonEscape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      std::size_t consumed = 0;
      std::size_t length = utf8SequenceLength(text, i, consumed);
      if (length > 0) {
        out.append(text, i, length);
        i += length;
      } else {
        out += kReplacement;
        // A malformed sequence becomes one U+FFFD, and the scan resumes after the bytes
        // utf8SequenceLength reports as consumed.
        i += consumed;
      }
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buffer[8];
          std::snprintf(buffer, sizeof buffer, "\\u%04X", c);
          out += buffer;
        } else {
          out += static_cast<char>(c);
        }
    }
    ++i;
  }
  return out;
}

std::string jsonString(const std::string& text) { return "\"" + jsonEscape(text) + "\""; }

bool isJsonNumber(const std::string& text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  auto digit = [&](std::size_t k) { return k < n && text[k] >= '0' && text[k] <= '9'; };
  if (i < n && text[i] == '-') ++i;
  if (!digit(i)) return false;
  // A leading zero stands alone: in "012" the scan stops after the 0, and the final position check
  // fails.
  if (text[i] == '0') {
    ++i;
  } else {
    while (digit(i)) ++i;
  }
  if (i < n && text[i] == '.') {
    ++i;
    if (!digit(i)) return false;
    while (digit(i)) ++i;
  }
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    if (!digit(i)) return false;
    while (digit(i)) ++i;
  }
  return i == n;
}

bool jsonNumberIsFinite(const std::string& number) {
  // Decimal exponent of the first significant digit: the integer digits from
  // it on raise it, the zeros after the point before it lower it, `e` shifts it.
  std::size_t i = !number.empty() && number[0] == '-' ? 1 : 0;
  long exponent = -1;
  bool significant = false;
  for (; i < number.size() && number[i] >= '0' && number[i] <= '9'; ++i) {
    if (number[i] != '0') significant = true;
    if (significant) ++exponent;
  }
  if (i < number.size() && number[i] == '.') {
    // With no significant digit before the point, the exponent restarts at 0 and drops by one per
    // digit: "0.005" ends at -3, while "123.4" keeps 2 from its integer digits.
    if (!significant) exponent = 0;
    for (++i; i < number.size() && number[i] >= '0' && number[i] <= '9'; ++i) {
      if (significant) continue;
      --exponent;  // the k-th digit after the point stands for 10^-k
      if (number[i] != '0') significant = true;
    }
  }
  if (!significant) return true;  // zero
  if (i < number.size() && (number[i] == 'e' || number[i] == 'E')) {
    ++i;
    const bool negative = i < number.size() && number[i] == '-';
    if (i < number.size() && (number[i] == '+' || number[i] == '-')) ++i;
    long shift = 0;
    for (; i < number.size(); ++i) {
      if (shift < 100000) shift = shift * 10 + (number[i] - '0');  // capped: far past any limit
    }
    exponent += negative ? -shift : shift;
  }
  // For example, "1e307" gives 307 and passes, while "1e400" gives 400 and fails; a zero mantissa
  // already returned true above, whatever its exponent.
  return exponent < 308;
}
