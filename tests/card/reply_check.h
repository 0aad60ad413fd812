// Every reply the tests see goes through here: it must parse as JSON, and
// the bytes must be valid UTF-8.
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace cardtest {

inline bool isValidUtf8(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t n;
    unsigned lo = 0x80, hi = 0xBF;
    if (c < 0x80) n = 0;
    else if (c >= 0xC2 && c <= 0xDF) n = 1;
    else if (c >= 0xE0 && c <= 0xEF) { n = 2; if (c == 0xE0) lo = 0xA0; if (c == 0xED) hi = 0x9F; }
    else if (c >= 0xF0 && c <= 0xF4) { n = 3; if (c == 0xF0) lo = 0x90; if (c == 0xF4) hi = 0x8F; }
    else return false;
    for (std::size_t k = 1; k <= n; ++k) {
      if (i + k >= s.size()) return false;
      const unsigned char d = static_cast<unsigned char>(s[i + k]);
      if (k == 1 ? (d < lo || d > hi) : (d & 0xC0) != 0x80) return false;
    }
    i += n + 1;
  }
  return true;
}

// Parses a reply; a test failure (and a null value) when it is not valid.
inline nlohmann::json parseReply(const std::string& reply) {
  EXPECT_TRUE(isValidUtf8(reply)) << reply;
  nlohmann::json j = nlohmann::json::parse(reply, nullptr, false);
  EXPECT_FALSE(j.is_discarded()) << "not JSON: " << reply;
  if (j.is_discarded()) return nlohmann::json();
  return j;
}

// Standard Base64 back to bytes (the photo and fingerprint checks).
inline std::string base64Decode(const std::string& in) {
  static const std::string chars =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned value = 0;
  int bits = 0;
  for (char c : in) {
    const std::size_t index = chars.find(c);
    if (index == std::string::npos) break;
    value = ((value << 6) | static_cast<unsigned>(index)) & 0xFFFFFFu;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((value >> bits) & 0xFF);
    }
  }
  return out;
}

// A little-endian 32-bit field (BMP headers).
inline unsigned le32(const std::string& s, std::size_t at) {
  unsigned v = 0;
  for (int k = 3; k >= 0; --k) v = (v << 8) | static_cast<unsigned char>(s[at + k]);
  return v;
}

}  // namespace cardtest
