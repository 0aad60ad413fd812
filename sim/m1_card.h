// MIFARE Classic 1K layout: the manufacturer block, sector trailers and the
// value-block format. Pure functions on the card image; the entry points
// (m1.cpp) add the reader's session rules.
#pragma once

#include <array>
#include <cstdint>

#include "deck.h"

namespace sim {

using M1Key = std::array<std::uint8_t, 6>;
using M1Uid = std::array<std::uint8_t, 4>;

// Transport configuration: FF 07 80, general purpose byte 69.
extern const std::array<std::uint8_t, 4> kTransportAccessBits;
extern const M1Key kDefaultM1Key;  // FF FF FF FF FF FF

inline bool isTrailerBlock(int block) { return block % 4 == 3; }
inline int sectorOfBlock(int block) { return block / 4; }
inline int trailerOfSector(int sector) { return sector * 4 + 3; }

// Writes the manufacturer block: UID, BCC, SAK 08, ATQA 0004, maker bytes.
void setM1Uid(M1Card& card, const M1Uid& uid);
M1Uid m1Uid(const M1Card& card);

// Sets both keys of every sector trailer, with transport access bits.
void setM1Keys(M1Card& card, const M1Key& keyA, const M1Key& keyB);

M1Key trailerKeyA(const M1Block& trailer);
M1Key trailerKeyB(const M1Block& trailer);

// The three access-condition bytes carry every bit twice, once inverted. A
// trailer whose copies disagree would lock its sector for good on a real
// card, so the reader refuses to write one.
bool accessBitsConsistent(const std::uint8_t* accessBits);

// Value block: value, ~value, value (little endian), then addr, ~addr, addr, ~addr.
M1Block makeValueBlock(std::int32_t value, std::uint8_t address);
bool parseValueBlock(const M1Block& block, std::int32_t* value);

}  // namespace sim
