#include "net/base64.h"

namespace {

const char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The two characters of every 12-bit value, so three bytes take two
// look-ups: a photo's encoding was most of an identity card read.
struct PairTable {
  char pairs[4096][2];
  PairTable() {
    for (int value = 0; value < 4096; ++value) {
      pairs[value][0] = kBase64Alphabet[value >> 6];
      pairs[value][1] = kBase64Alphabet[value & 0x3F];
    }
  }
};

const PairTable& pairTable() {
  static const PairTable table;
  return table;
}

}  // namespace

std::string base64Encode(const unsigned char* data, std::size_t length) {
  // Sized once and filled in place: an identity card's photo is 38 KB.
  std::string out((length + 2) / 3 * 4, '=');
  char* next = &out[0];
  const PairTable& table = pairTable();
  std::size_t i = 0;
  for (; i + 3 <= length; i += 3) {
    unsigned group = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
    const char* high = table.pairs[group >> 12];
    const char* low = table.pairs[group & 0xFFF];
    next[0] = high[0];
    next[1] = high[1];
    next[2] = low[0];
    next[3] = low[1];
    next += 4;
  }
  std::size_t rest = length - i;
  if (rest > 0) {  // the last group keeps its '=' padding
    unsigned group = data[i] << 16;
    if (rest == 2) group |= data[i + 1] << 8;
    next[0] = kBase64Alphabet[(group >> 18) & 0x3F];
    next[1] = kBase64Alphabet[(group >> 12) & 0x3F];
    if (rest == 2) next[2] = kBase64Alphabet[(group >> 6) & 0x3F];
  }
  return out;
}

std::string base64Encode(const std::string& bytes) {
  return base64Encode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}
