#include "log/log_text.h"

#include "log/log_mask.h"
#include "text/utf8.h"

namespace {

const char kHexDigits[] = "0123456789abcdef";

void appendHex(unsigned value, int digits, std::string& out) {
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
    out += kHexDigits[(value >> shift) & 0x0F];
}

void appendByteEscape(unsigned char c, std::string& out) {
  out += "\\x";
  appendHex(c, 2, out);
}

// Characters a viewer acts on instead of showing: the C1 controls, the
// direction controls (Unicode's Bidi_Control) and the line and paragraph
// separators.
bool isInvisibleControl(char32_t point) {
  return (point >= 0x80 && point <= 0x9F) || point == 0x061C || point == 0x200E ||
         point == 0x200F || (point >= 0x202A && point <= 0x202E) ||
         (point >= 0x2066 && point <= 0x2069) || point == 0x2028 || point == 0x2029;
}

// Writes the escaped form of the piece that starts at `at` into `piece` and
// returns how many bytes of `text` it stands for. A piece is one escape or
// one whole character, so a cut between pieces never splits either.
std::size_t nextPiece(const std::string& text, std::size_t at, std::string& piece) {
  const unsigned char c = static_cast<unsigned char>(text[at]);
  switch (c) {
    case '\\': piece = "\\\\"; return 1;
    case '\n': piece = "\\n"; return 1;
    case '\r': piece = "\\r"; return 1;
    case '\t': piece = "\\t"; return 1;
    case '\0': piece = "\\0"; return 1;
    default: break;
  }
  if (c < 0x20 || c == 0x7F) {
    appendByteEscape(c, piece);
    return 1;
  }
  // A broken sequence is escaped a byte at a time: its next byte may start
  // a character of its own.
  std::size_t broken = 0;
  const std::size_t length = utf8SequenceLength(text, at, broken);
  if (length == 0) {
    appendByteEscape(c, piece);
    return 1;
  }
  const char32_t point = utf8CodePoint(text, at, length);
  if (isInvisibleControl(point)) {
    piece = "\\u";
    appendHex(static_cast<unsigned>(point), 4, piece);
  } else {
    piece.assign(text, at, length);
  }
  return length;
}

// Appends the escaped text to `out`, stopping before the first piece that
// would take `out` beyond `limit` bytes.
void appendEscaped(const std::string& text, std::size_t limit, std::string& out) {
  std::string piece;
  for (std::size_t at = 0; at < text.size();) {
    piece.clear();
    at += nextPiece(text, at, piece);
    if (out.size() + piece.size() > limit) return;
    out += piece;
  }
}

// Escapes `text` (the original, masked or not). Whether to cut is decided on
// the original's length, which the marker states.
std::string escapeAndCut(const std::string& original, const std::string& text) {
  std::string out;
  if (original.size() <= kMaxLoggedMessageBytes) {
    appendEscaped(text, std::string::npos, out);
    return out;
  }
  appendEscaped(text, kMaxLoggedMessageBytes, out);
  out += " ... [cut, " + std::to_string(original.size()) + " bytes in all]";
  return out;
}

}  // namespace

std::string escapeForLog(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  appendEscaped(text, std::string::npos, out);
  return out;
}

std::string clientMessageForLog(const std::string& message) {
  return escapeAndCut(message, maskSecrets(message));
}

std::string clientTextForLog(const std::string& text) { return escapeAndCut(text, text); }
