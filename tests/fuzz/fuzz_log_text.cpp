// Client text on its way into a log line. The escape must leave no control
// character and must read back unambiguously; a `"key":"<secret>"` member
// placed in arbitrary text must never reach the line. The input gives the
// secret (4 to 19 letters and digits), where the member goes and the text
// around it.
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
    std::size_t digits = 0;
    if (escaped[i] == 'x') {
      digits = i + 1;
    } else if (escaped.compare(i, 3, "u00") == 0) {
      digits = i + 3;
      text += '\xC2';
    } else {
      return false;
    }
    if (digits + 2 > escaped.size()) return false;
    const int high = hexValue(escaped[digits]);
    const int low = hexValue(escaped[digits + 1]);
    if (high < 0 || low < 0) return false;
    text += static_cast<char>(high * 16 + low);
    i = digits + 1;
  }
  return true;
}

// Nothing a terminal or a log reader takes as a control: no C0 byte, no
// DEL, no C1 control in UTF-8.
void checkPrintable(const std::string& line) {
  for (std::size_t i = 0; i < line.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(line[i]);
    if (c < 0x20 || c == 0x7F) fail("control byte in log text", line);
    if (c == 0xC2 && i + 1 < line.size()) {
      const unsigned char next = static_cast<unsigned char>(line[i + 1]);
      if (next >= 0x80 && next <= 0x9F) fail("C1 control in log text", line);
    }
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
  static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  const std::size_t secretLength = 4 + data[0] % 16;
  if (size < 2 + secretLength) return 0;
  std::string secret;
  for (std::size_t i = 0; i < secretLength; ++i) secret += kAlphabet[data[2 + i] % 62];
  const std::string rest = input.substr(2 + secretLength);
  const std::size_t split = rest.size() * (data[1] & 0x7F) / 0x7F;
  const std::string before = rest.substr(0, split);
  const std::string after = rest.substr(split);
  // The secret may already be in the text around the member, or appear in
  // its escapes ("\x1f" + "ab" holds "x1fab"): nothing to check then.
  if (escapeForLog(before).find(secret) != std::string::npos ||
      escapeForLog(after).find(secret) != std::string::npos)
    return 0;
  const char* spacing = (data[1] & 0x80) ? " " : "";
  const std::string message =
      before + "\"key\"" + spacing + ":" + spacing + "\"" + secret + "\"" + after;

  const std::string line = clientMessageForLog(message);
  checkPrintable(line);
  if (checkLength(message, line).find(secret) != std::string::npos)
    fail("key value in log text", line);
  return 0;
}
