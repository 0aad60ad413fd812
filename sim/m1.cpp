// MIFARE Classic 1K: sector authentication, block read/write, value blocks.
// One sector at a time is authenticated, as on a real card.
#include <cstdint>
#include <cstring>
#include <limits>

#include "m1_card.h"
#include "sim_state.h"

using sim::M1Block;
using sim::Reader;

namespace {

// Field, card, activation and authentication of the block's sector.
int blockReady(const Reader& r, int block) {
  // The first failing check decides the error: card state first, then activation, then whether the
  // sector authenticated last is the one holding `block`.
  const int ready = sim::cardReady(r, SIM_CARD_M1);
  if (ready != KELBO_OK) return ready;
  if (!r.sessions.m1Active) return KELBO_ERR_NOT_ACTIVATED;
  // Only one sector is authenticated at a time: with sector 1 authenticated, blocks 4 to 7 pass
  // and block 8 fails.
  if (r.sessions.m1AuthSector != sim::sectorOfBlock(block)) return KELBO_ERR_NOT_AUTHED;
  return KELBO_OK;
}

// Callers test this before indexing the card image or asking blockReady, which does not check the
// index.
bool blockInRange(int block) { return block >= 0 && block < sim::kM1Blocks; }

// Value operations work on data blocks only: not block 0, not a trailer.
int valueBlockReady(const Reader& r, int block) {
  if (!blockInRange(block) || block == 0 || sim::isTrailerBlock(block)) return KELBO_ERR_PARAM;
  return blockReady(r, block);
}

// Adds `delta` to the value block, keeping its address byte.
int addToValue(Reader& r, int block, std::int64_t delta) {
  const int ready = valueBlockReady(r, block);
  if (ready != KELBO_OK) return ready;
  M1Block& b = r.deck.m1.blocks[block];
  std::int32_t value;
  if (!sim::parseValueBlock(b, &value)) return KELBO_ERR_NOT_VALUE;
  // The int32 value is widened to 64 bits before adding, so the sum cannot wrap: 2147483647 + 1
  // gives 2147483648, which the range test rejects with KELBO_ERR_OVERFLOW, leaving the block
  // unchanged.
  const std::int64_t result = value + delta;
  if (result > std::numeric_limits<std::int32_t>::max() ||
      result < std::numeric_limits<std::int32_t>::min()) {
    return KELBO_ERR_OVERFLOW;
  }
  // The address byte is taken from the stored block (byte 12), not from `block`, so the block
  // keeps whatever address it already carried.
  b = sim::makeValueBlock(static_cast<std::int32_t>(result), b[12]);
  return KELBO_OK;
}

}  // namespace

int KELBO_CALL ZRD_MIFARE_Authentication(unsigned char sector, const unsigned char* keyA,
                                         const unsigned char* keyB) {
  return sim::runEntry(__func__, [&](Reader& r) -> int {
    // Exactly one of the two keys must be given; both null or both set is a parameter error.
    // `sector` is unsigned, so only the upper bound needs testing.
    if ((keyA == nullptr) == (keyB == nullptr) || sector >= sim::kM1Sectors) {
      return KELBO_ERR_PARAM;
    }
    const int ready = sim::cardReady(r, SIM_CARD_M1);
    if (ready != KELBO_OK) return ready;
    if (!r.sessions.m1Active) return KELBO_ERR_NOT_ACTIVATED;
    const M1Block& trailer = r.deck.m1.blocks[sim::trailerOfSector(sector)];
    const sim::M1Key stored = keyA ? sim::trailerKeyA(trailer) : sim::trailerKeyB(trailer);
    // Only the six key bytes are compared, straight against the bytes stored in the sector's
    // trailer.
    if (std::memcmp(stored.data(), keyA ? keyA : keyB, stored.size()) != 0) {
      // A failed attempt also drops any sector authenticated before, so the next block access
      // needs a fresh authentication.
      r.sessions.m1AuthSector = -1;
      return KELBO_ERR_AUTH_FAILED;
    }
    r.sessions.m1AuthSector = sector;
    return KELBO_OK;
  });
}

int KELBO_CALL ZRD_MIFARE_ReadData(int block, unsigned char* data, int length) {
  return sim::runEntry(__func__, [&](Reader& r) -> int {
    if (data == nullptr || length != sim::kM1BlockSize || !blockInRange(block)) {
      return KELBO_ERR_PARAM;
    }
    const int ready = blockReady(r, block);
    if (ready != KELBO_OK) return ready;
    std::memcpy(data, r.deck.m1.blocks[block].data(), sim::kM1BlockSize);
    // Key B and the access bytes (6 to 15) are returned as stored.
    if (sim::isTrailerBlock(block)) std::memset(data, 0, 6);  // key A never reads back
    return KELBO_OK;
  });
}

int KELBO_CALL ZRD_MIFARE_WrtieData(int block, const unsigned char* data, int length) {
  return sim::runEntry(__func__, [&](Reader& r) -> int {
    if (data == nullptr || length != sim::kM1BlockSize || !blockInRange(block)) {
      return KELBO_ERR_PARAM;
    }
    const int ready = blockReady(r, block);
    if (ready != KELBO_OK) return ready;
    // Block 0 is refused only after the session checks pass, so an unauthenticated write to it
    // reports the session error first.
    if (block == 0) return KELBO_ERR_READ_ONLY;
    // A trailer write needs consistent access bits in bytes 6 to 8; the key bytes are copied as
    // given.
    if (sim::isTrailerBlock(block) && !sim::accessBitsConsistent(data + 6)) {
      return KELBO_ERR_PARAM;
    }
    std::memcpy(r.deck.m1.blocks[block].data(), data, sim::kM1BlockSize);
    return KELBO_OK;
  });
}

int KELBO_CALL ZRD_MIFARE_WriteSectorTrailer(int sector, const unsigned char* keyA,
                                             const unsigned char* accessBits,
                                             const unsigned char* keyB) {
  return sim::runEntry(__func__, [&](Reader& r) -> int {
    if (keyA == nullptr || accessBits == nullptr || keyB == nullptr || sector < 0 ||
        sector >= sim::kM1Sectors || !sim::accessBitsConsistent(accessBits)) {
      return KELBO_ERR_PARAM;
    }
    const int block = sim::trailerOfSector(sector);
    // The sector must already be authenticated; the session stays authenticated after its keys are
    // replaced.
    const int ready = blockReady(r, block);
    if (ready != KELBO_OK) return ready;
    M1Block& t = r.deck.m1.blocks[block];
    std::memcpy(t.data(), keyA, 6);
    std::memcpy(t.data() + 6, accessBits, 4);
    std::memcpy(t.data() + 10, keyB, 6);
    return KELBO_OK;
  });
}

int KELBO_CALL ZRD_MIFARE_InitValue(int block, int value) {
  return sim::runEntry(__func__, [&](Reader& r) -> int {
    const int ready = valueBlockReady(r, block);
    if (ready != KELBO_OK) return ready;
    // The block number, cast to one byte, becomes the address in bytes 12 to 15; any earlier
    // contents, value block or not, are overwritten.
    r.deck.m1.blocks[block] = sim::makeValueBlock(value, static_cast<std::uint8_t>(block));
    return KELBO_OK;
  });
}

int KELBO_CALL ZRD_MIFARE_IncrementValue(int block, int value) {
  return sim::runEntry(__func__, [&](Reader& r) -> int {
    // Negative amounts are refused; the direction comes only from choosing increment or decrement.
    if (value < 0) return KELBO_ERR_PARAM;
    return addToValue(r, block, value);
  });
}

int KELBO_CALL ZRD_MIFARE_DecrementValue(int block, int value) {
  return sim::runEntry(__func__, [&](Reader& r) -> int {
    if (value < 0) return KELBO_ERR_PARAM;
    // Negating after widening to 64 bits keeps the amount exact for every non-negative int.
    return addToValue(r, block, -static_cast<std::int64_t>(value));
  });
}

int KELBO_CALL ZRD_MIFARE_ReadValue(int block, int* value) {
  return sim::runEntry(__func__, [&](Reader& r) -> int {
    if (value == nullptr) return KELBO_ERR_PARAM;
    const int ready = valueBlockReady(r, block);
    if (ready != KELBO_OK) return ready;
    std::int32_t v;
    // A block that fails the value-format check, such as plain data, yields KELBO_ERR_NOT_VALUE
    // and leaves *value untouched.
    if (!sim::parseValueBlock(r.deck.m1.blocks[block], &v)) return KELBO_ERR_NOT_VALUE;
    *value = v;
    return KELBO_OK;
  });
}
