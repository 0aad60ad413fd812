/*
 * Computes a SHA-1 digest. sha1 runs every whole 64-byte block through processBlock straight from
 * the caller's buffer. It then copies the rest into a padded tail of one or two blocks and writes
 * the five state words out big-endian.
 */
#include "net/sha1.h"

#include <vector>

namespace {

std::uint32_t rotl(std::uint32_t value, int bits) {
  // Only called with shifts of 1, 5 and 30, so the right shift is never by 32.
  return (value << bits) | (value >> (32 - bits));
}

void processBlock(const std::uint8_t* block, std::uint32_t state[5]) {
  std::uint32_t w[80];
  for (int i = 0; i < 16; ++i) {
    w[i] = (std::uint32_t(block[4 * i]) << 24) | (std::uint32_t(block[4 * i + 1]) << 16) |
           (std::uint32_t(block[4 * i + 2]) << 8) | std::uint32_t(block[4 * i + 3]);
  }
  // Expands the block's 16 words into the 80 the rounds consume.
  for (int i = 16; i < 80; ++i) w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);

  std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
  for (int i = 0; i < 80; ++i) {
    std::uint32_t f, k;
    if (i < 20) {
      f = (b & c) | (~b & d);
      k = 0x5A827999;
    } else if (i < 40) {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1;
    } else if (i < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8F1BBCDC;
    } else {
      f = b ^ c ^ d;
      k = 0xCA62C1D6;
    }
    std::uint32_t temp = rotl(a, 5) + f + e + k + w[i];
    e = d;
    d = c;
    c = rotl(b, 30);
    b = a;
    a = temp;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
}

}  // namespace

Sha1Digest sha1(const std::uint8_t* data, std::size_t length) {
  std::uint32_t state[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};

  // For length 130, whole is 128: two blocks are hashed in place and 2 bytes go to the tail.
  std::size_t whole = length - length % 64;
  for (std::size_t offset = 0; offset < whole; offset += 64) processBlock(data + offset, state);

  // The tail, the 0x80 marker, zero fill and the 64-bit bit length make one
  // or two final blocks.
  std::vector<std::uint8_t> tail(data + whole, data + length);
  tail.push_back(0x80);
  while (tail.size() % 64 != 56) tail.push_back(0);
  std::uint64_t bits = static_cast<std::uint64_t>(length) * 8;
  for (int shift = 56; shift >= 0; shift -= 8)
    tail.push_back(static_cast<std::uint8_t>(bits >> shift));
  for (std::size_t offset = 0; offset < tail.size(); offset += 64)
    processBlock(tail.data() + offset, state);

  Sha1Digest digest;
  for (int i = 0; i < 5; ++i) {
    digest[4 * i] = static_cast<std::uint8_t>(state[i] >> 24);
    digest[4 * i + 1] = static_cast<std::uint8_t>(state[i] >> 16);
    digest[4 * i + 2] = static_cast<std::uint8_t>(state[i] >> 8);
    digest[4 * i + 3] = static_cast<std::uint8_t>(state[i]);
  }
  return digest;
}

Sha1Digest sha1(const std::string& bytes) {
  return sha1(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}
