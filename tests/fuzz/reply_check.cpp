// Built without coverage instrumentation (see CMakeLists.txt): the JSON
// parser is the checker, not the system under test.
#include "reply_check.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

namespace {

// Never returns: abort makes the fuzzer keep the input, and the reply printed just before it shows
// what the target produced.
void fail(const char* what, const std::string& reply) {
  std::fprintf(stderr, "%s: %s\n", what, reply.c_str());
  std::abort();
}

// Checks one encoded character per loop: the lead byte fixes how many continuation bytes follow
// and the range the first of them may take, and the rest need only the 10xxxxxx form. E0 9F BF
// fails because E0 raises the first bound to A0.
bool isValidUtf8(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t follow = 0;
    unsigned char low = 0x80, high = 0xBF;  // bounds of the first continuation byte
    if (c < 0x80) {
      follow = 0;
    } else if (c >= 0xC2 && c <= 0xDF) {
      follow = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      follow = 2;
      if (c == 0xE0) low = 0xA0;   // overlong
      if (c == 0xED) high = 0x9F;  // surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      follow = 3;
      if (c == 0xF0) low = 0x90;   // overlong
      if (c == 0xF4) high = 0x8F;  // beyond U+10FFFF
    } else {
      return false;
    }
    // Counts the bytes left after the lead, so a sequence cut short by the end of the string fails
    // without reading past it.
    if (s.size() - i - 1 < follow) return false;
    for (std::size_t k = 1; k <= follow; ++k) {
      const unsigned char d = static_cast<unsigned char>(s[i + k]);
      if (k == 1 ? (d < low || d > high) : (d & 0xC0) != 0x80) return false;
    }
    i += follow + 1;
  }
  return true;
}

}  // namespace

void checkReply(const std::string& reply) {
  if (!isValidUtf8(reply)) fail("reply is not valid UTF-8", reply);
  nlohmann::json json;
  try {
    json = nlohmann::json::parse(reply);
  } catch (const nlohmann::json::exception& e) {
    fail(e.what(), reply);
  }
  // is_object is tested first. On an object, operator[] adds a null for a missing name, so a
  // missing field fails its type check instead of throwing.
  if (!json.is_object() || !json["_act"].is_string() || !json["code"].is_number_integer() ||
      !json["info"].is_string())
    fail("reply is not an envelope", reply);
}
