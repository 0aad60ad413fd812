/*
 * Checks and decodes UTF-8 one sequence at a time: utf8SequenceLength checks the bytes at a
 * position and, when they fail, reports how many bytes to replace together; utf8CodePoint is meant
 * only for a length utf8SequenceLength returned.
 */
#include "text/utf8.h"

namespace {

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

// The second byte's range excludes overlong forms (E0 80..9F, F0 80..8F),
// surrogates (ED A0..BF) and code points above U+10FFFF (F4 90..BF).
std::size_t utf8SequenceLength(const std::string& text, std::size_t at, std::size_t& broken) {
  const unsigned char lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) return 1;
  std::size_t need = 0;
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    broken = 1;
    return 0;
  }
  std::size_t k = 1;
  // Stops at the end of the text too, so a sequence cut short leaves k below need + 1.
  for (; k <= need && at + k < text.size(); ++k) {
    const unsigned char c = static_cast<unsigned char>(text[at + k]);
    const bool ok = k == 1 ? (c >= low && c <= high) : isContinuation(c);
    if (!ok) break;
  }
  if (k == need + 1) return k;
  // For E2 82 followed by 'A', need is 2 and k stops at 2, so broken covers the lead and the one
  // continuation byte that fitted.
  broken = k;
  return 0;
}

char32_t utf8CodePoint(const std::string& text, std::size_t at, std::size_t length) {
  static const unsigned char kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  // kLeadBits is indexed by length and keeps 7, 5, 4 or 3 payload bits of the lead for lengths 1
  // to 4; each further byte adds 6 bits.
  char32_t point = static_cast<unsigned char>(text[at]) & kLeadBits[length];
  for (std::size_t k = 1; k < length; ++k)
    point = (point << 6) | (static_cast<unsigned char>(text[at + k]) & 0x3F);
  return point;
}
