// The decoded identity-card record: 3076 bytes, holder texts at fixed
// offsets, fingerprint block at 2052.
#pragma once

#include <cstdint>

#include "deck.h"

namespace sim {

// Writes all KELBO_IDCARD_RECORD_SIZE bytes of `record`: the holder data,
// and the fingerprint block when `withFingerprints` (zeros otherwise).
void writeIdCardRecord(const IdCard& card, bool withFingerprints, char* record);

// The 1024-byte fingerprint block: two 512-byte templates, each starting
// 0x43 0x01. Synthetic bytes, stable for one identity number.
void writeFingerprintBlock(const std::string& idNumber, std::uint8_t* block);

}  // namespace sim
