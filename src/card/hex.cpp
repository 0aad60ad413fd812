/*
 * Converts card bytes to and from hex text, and checks that text holds nothing but hex digits and
 * blanks.
 */
#include "card/hex.h"

#include <cctype>
#include <cstdlib>

std::string bytesToHex(const unsigned char* bytes, std::size_t length) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(length * 2);
  for (std::size_t i = 0; i < length; ++i) {
    // The high nibble is written first, so the byte 0x3C becomes "3C".
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 0x0F];
  }
  return out;
}

std::vector<unsigned char> hexToBytes(const std::string& text) {
  std::string compact;
  compact.reserve(text.size());
  for (char c : text) {
    if (c != ' ') compact += c;
  }
  std::vector<unsigned char> bytes;
  bytes.reserve(compact.size() / 2);
  // i + 1 < size stops before an unpaired last character, so "ABC" gives only the single byte
  // 0xAB.
  for (std::size_t i = 0; i + 1 < compact.size(); i += 2) {
    const char pair[3] = {compact[i], compact[i + 1], '\0'};
    bytes.push_back(static_cast<unsigned char>(std::strtol(pair, nullptr, 16) & 0xFF));
  }
  return bytes;
}

bool isPlainHex(const std::string& text) {
  for (char c : text) {
    if (c != ' ' && !std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}
