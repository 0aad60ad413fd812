// Client text on its way into a log line. The escape must leave valid UTF-8
// with no control character, no direction control and no line separator,
// and must read back unambiguously; a `"key":"<secret>"` member, or an
// identity or bank card number, placed in arbitrary text must never reach
// the line whole. The input gives which member, its value, where it goes
// and the text around it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "log/log_text.h"

namespace {

void fail(const char* what, const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", what, text.c_str());
  std::abort();
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The value of `count` lowercase hex digits at escaped[at], or -1.
long hexAt(const std::string& escaped, std::size_t at, std::size_t count) {
  if (at + count > escaped.size()) return -1;
  long value = 0;
  for (std::size_t k = 0; k < count; ++k) {
    const int digit = hexValue(escaped[at + k]);
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

void appendUtf8(long point, std::string& text) {
  if (point < 0x80) {
    text += static_cast<char>(point);
  } else if (point < 0x800) {
    text += static_cast<char>(0xC0 | (point >> 6));
    text += static_cast<char>(0x80 | (point & 0x3F));
  } else {
    text += static_cast<char>(0xE0 | (point >> 12));
    text += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (point & 0x3F));
  }
}

// The text escapeForLog was given, or false when `escaped` holds an escape
// it never writes.
bool unescape(const std::string& escaped, std::string& text) {
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    if (escaped[i] != '\\') {
      text += escaped[i];
      continue;
    }
    if (++i == escaped.size()) return false;
    switch (escaped[i]) {
      case '\\': text += '\\'; continue;
      case 'n': text += '\n'; continue;
      case 'r': text += '\r'; continue;
      case 't': text += '\t'; continue;
      case '0': text += '\0'; continue;
      default: break;
    }
    const std::size_t digits = escaped[i] == 'x' ? 2 : escaped[i] == 'u' ? 4 : 0;
    const long value = digits == 0 ? -1 : hexAt(escaped, i + 1, digits);
    if (value < 0) return false;
    if (digits == 2) {
      text += static_cast<char>(value);
    } else {
      appendUtf8(value, text);
    }
    i += digits;
  }
  return true;
}

// UTF-8 by its definition: each code point up to U+10FFFF, no surrogate,
// in its shortest form. False at the first flaw.
bool decodeUtf8(const std::string& text, std::u32string& points) {
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3
                                         : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > text.size()) return false;
    char32_t point = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      const unsigned char c = static_cast<unsigned char>(text[i + k]);
      if ((c >> 6) != 0x2) return false;
      point = (point << 6) | (c & 0x3F);
    }
    static const char32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (point < kShortest[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
      return false;
    points += point;
    i += length;
  }
  return true;
}

bool showsOtherThanItHolds(char32_t p) {
  return p < 0x20 || p == 0x7F || (p >= 0x80 && p <= 0x9F) || p == 0x061C || p == 0x200E ||
         p == 0x200F || (p >= 0x202A && p <= 0x202E) || (p >= 0x2066 && p <= 0x2069) ||
         p == 0x2028 || p == 0x2029;
}

// Valid UTF-8 and nothing a terminal or a log viewer acts on: no C0 or C1
// control, no DEL, no direction control, no line or paragraph separator.
void checkPrintable(const std::string& line) {
  std::u32string points;
  if (!decodeUtf8(line, points)) fail("log text is not UTF-8", line);
  for (char32_t p : points) {
    if (showsOtherThanItHolds(p)) fail("control character in log text", line);
  }
}

// A long text keeps at most kMaxLoggedMessageBytes before the cut marker.
// Returns what the line keeps of the text.
std::string checkLength(const std::string& original, const std::string& line) {
  if (original.size() <= kMaxLoggedMessageBytes) return line;
  const std::string marker = " ... [cut, " + std::to_string(original.size()) + " bytes in all]";
  if (line.size() < marker.size() || line.size() - marker.size() > kMaxLoggedMessageBytes ||
      line.compare(line.size() - marker.size(), marker.size(), marker) != 0)
    fail("long text not cut", line);
  return line.substr(0, line.size() - marker.size());
}

// The member the input asks for: a key of 4 to 19 letters and digits, or an
// identity or bank card number of 16 to 19 digits. Empty when the input is
// too short.
struct Member {
  std::string name;
  std::string secret;
};

Member memberOf(const std::uint8_t* data, std::size_t size) {
  static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static const char* const kNames[] = {"key", "idNumber", "bankNumber"};
  Member member;
  const std::size_t kind = data[0] % 3;
  const std::size_t length = kind == 0 ? 4 + data[0] / 3 % 16 : 16 + data[0] / 3 % 4;
  if (size < 2 + length) return member;
  member.name = kNames[kind];
  for (std::size_t i = 0; i < length; ++i) {
    const std::uint8_t c = data[2 + i];
    member.secret += kind == 0 ? kAlphabet[c % 62] : static_cast<char>('0' + c % 10);
  }
  return member;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);

  const std::string escaped = escapeForLog(input);
  checkPrintable(escaped);
  std::string back;
  if (!unescape(escaped, back) || back != input) fail("escape does not read back", escaped);

  const std::string text = clientTextForLog(input);
  checkPrintable(text);
  checkLength(input, text);

  if (size < 2) return 0;
  const Member member = memberOf(data, size);
  if (member.secret.empty()) return 0;
  const std::string rest = input.substr(2 + member.secret.size());
  const std::size_t split = rest.size() * (data[1] & 0x7F) / 0x7F;
  const std::string before = rest.substr(0, split);
  const std::string after = rest.substr(split);
  // The secret may already be in the text around the member, or appear in
  // its escapes ("\x1f" + "ab" holds "x1fab"): nothing to check then.
  if (escapeForLog(before).find(member.secret) != std::string::npos ||
      escapeForLog(after).find(member.secret) != std::string::npos)
    return 0;
  const char* spacing = (data[1] & 0x80) ? " " : "";
  const std::string message = before + "\"" + member.name + "\"" + spacing + ":" + spacing + "\"" +
                              member.secret + "\"" + after;

  const std::string line = clientMessageForLog(message);
  checkPrintable(line);
  if (checkLength(message, line).find(member.secret) != std::string::npos)
    fail("masked value in log text", line);
  return 0;
}
