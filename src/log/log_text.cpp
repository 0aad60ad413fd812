#include "log/log_text.h"

#include "log/log_mask.h"

namespace {

const char kHexDigits[] = "0123456789abcdef";

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Length of the UTF-8 sequence a lead byte announces; 1 for any other byte.
std::size_t sequenceLength(unsigned char lead) {
  if (lead >= 0xC0 && lead < 0xE0) return 2;
  if (lead >= 0xE0 && lead < 0xF0) return 3;
  if (lead >= 0xF0 && lead < 0xF8) return 4;
  return 1;
}

void appendHexEscape(const char* prefix, unsigned char c, std::string& out) {
  out += prefix;
  out += kHexDigits[c >> 4];
  out += kHexDigits[c & 0x0F];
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
    appendHexEscape("\\x", c, piece);
    return 1;
  }
  if (c == 0xC2 && at + 1 < text.size()) {
    const unsigned char next = static_cast<unsigned char>(text[at + 1]);
    if (next >= 0x80 && next <= 0x9F) {
      appendHexEscape("\\u00", next, piece);
      return 2;
    }
  }
  // A character's bytes stay together; a broken sequence ends early.
  std::size_t length = 1;
  const std::size_t expected = sequenceLength(c);
  while (length < expected && at + length < text.size() &&
         isContinuation(static_cast<unsigned char>(text[at + length]))) {
    ++length;
  }
  piece.assign(text, at, length);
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
