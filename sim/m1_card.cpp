/*
 * Builds and reads the MIFARE Classic card image in place: setM1Uid fills block 0, setM1Keys
 * rewrites every sector trailer, and makeValueBlock and parseValueBlock encode and check the
 * redundant value format. None of these functions checks reader state; the entry points do that
 * before calling them.
 */
#include "m1_card.h"

#include <cstring>

#include "little_endian.h"

namespace sim {

const std::array<std::uint8_t, 4> kTransportAccessBits = {0xFF, 0x07, 0x80, 0x69};
const M1Key kDefaultM1Key = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

namespace {

// Maker bytes after SAK and ATQA: fixed, meaningless, recognisably simulated.
const std::uint8_t kMakerBytes[8] = {0x53, 0x49, 0x4D, 0x2D, 0x4D, 0x31, 0x00, 0x01};

}  // namespace

void setM1Uid(M1Card& card, const M1Uid& uid) {
  M1Block& b = card.blocks[0];
  b.fill(0);
  std::memcpy(b.data(), uid.data(), 4);
  // BCC is the XOR of the four UID bytes: 01 02 03 04 gives 01^02^03^04 = 04.
  b[4] = static_cast<std::uint8_t>(uid[0] ^ uid[1] ^ uid[2] ^ uid[3]);  // BCC
  b[5] = 0x08;                                                        // SAK: 1K
  b[6] = 0x04;                                                        // ATQA 0x0004
  b[7] = 0x00;
  std::memcpy(b.data() + 8, kMakerBytes, sizeof kMakerBytes);
}

M1Uid m1Uid(const M1Card& card) {
  M1Uid uid;
  std::memcpy(uid.data(), card.blocks[0].data(), 4);
  return uid;
}

void setM1Keys(M1Card& card, const M1Key& keyA, const M1Key& keyB) {
  for (int sector = 0; sector < kM1Sectors; ++sector) {
    M1Block& t = card.blocks[trailerOfSector(sector)];
    std::memcpy(t.data(), keyA.data(), 6);
    // Any access bits written earlier are replaced with the transport bytes in every trailer.
    std::memcpy(t.data() + 6, kTransportAccessBits.data(), 4);
    std::memcpy(t.data() + 10, keyB.data(), 6);
  }
}

M1Key trailerKeyA(const M1Block& trailer) {
  M1Key k;
  std::memcpy(k.data(), trailer.data(), 6);
  return k;
}

M1Key trailerKeyB(const M1Block& trailer) {
  M1Key k;
  std::memcpy(k.data(), trailer.data() + 10, 6);
  return k;
}

bool accessBitsConsistent(const std::uint8_t* a) {
  // Byte 0 holds inverted C1 and C2 nibbles, byte 1 inverted C3 and plain C1, byte 2 plain C2 and
  // C3; byte 3 is not checked. For FF 07 80: C1=0 matches ~F, C2=0 matches ~F, C3=8 matches ~7.
  const unsigned c1Inv = a[0] & 0x0F, c2Inv = a[0] >> 4;
  const unsigned c3Inv = a[1] & 0x0F, c1 = a[1] >> 4;
  const unsigned c2 = a[2] & 0x0F, c3 = a[2] >> 4;
  return c1 == (~c1Inv & 0x0F) && c2 == (~c2Inv & 0x0F) && c3 == (~c3Inv & 0x0F);
}

M1Block makeValueBlock(std::int32_t value, std::uint8_t address) {
  const std::uint32_t v = static_cast<std::uint32_t>(value);
  M1Block b;
  putLe32(b.data(), v);
  // Value 1 gives 01 00 00 00, FE FF FF FF, 01 00 00 00; address 5 then gives 05 FA 05 FA.
  putLe32(b.data() + 4, ~v);
  putLe32(b.data() + 8, v);
  b[12] = address;
  b[13] = static_cast<std::uint8_t>(~address);
  b[14] = address;
  b[15] = static_cast<std::uint8_t>(~address);
  return b;
}

bool parseValueBlock(const M1Block& b, std::int32_t* value) {
  const std::uint32_t v = getLe32(b.data());
  // Any mismatch in the value triple or the address bytes returns false and leaves *value
  // unchanged.
  if (getLe32(b.data() + 4) != ~v || getLe32(b.data() + 8) != v) return false;
  const std::uint8_t a = b[12];
  if (b[13] != static_cast<std::uint8_t>(~a) || b[14] != a ||
      b[15] != static_cast<std::uint8_t>(~a)) {
    return false;
  }
  *value = static_cast<std::int32_t>(v);
  return true;
}

}  // namespace sim
