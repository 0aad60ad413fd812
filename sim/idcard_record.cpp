/*
 * Fills the fixed-layout decoded identity-card record: a 32-bit document type at offset 0, nine
 * zero-terminated holder texts in slots from offset 4 up to 382, and, on request, a fingerprint
 * block derived from the identity number. writeIdCardRecord clears the whole buffer first, so slot
 * tails and an unrequested fingerprint area stay zero.
 */
#include "idcard_record.h"

#include <algorithm>
#include <cstring>

#include "kelbo/kelbo_api.h"

namespace sim {

namespace {

// Offsets and slot sizes of the holder texts; every text ends with a zero
// byte inside its slot.
struct Slot {
  int offset;
  int size;
};
constexpr Slot kName = {4, 64};
constexpr Slot kGender = {68, 2};
constexpr Slot kEthnicGroup = {70, 3};
constexpr Slot kBirth = {73, 9};
constexpr Slot kAddress = {82, 144};
constexpr Slot kIdNumber = {226, 19};
constexpr Slot kAuthority = {245, 64};
constexpr Slot kValidFrom = {309, 9};
constexpr Slot kValidTo = {318, 64};

constexpr int kTemplateSize = 512;

void putText(char* record, Slot slot, const std::string& text) {
  // Text longer than size - 1 bytes is cut at that byte count: kGender keeps one byte and its
  // terminator.
  const std::size_t n = std::min<std::size_t>(text.size(), slot.size - 1);
  std::memcpy(record + slot.offset, text.data(), n);
  record[slot.offset + n] = '\0';
}

}  // namespace

void writeIdCardRecord(const IdCard& card, bool withFingerprints, char* record) {
  std::memset(record, 0, KELBO_IDCARD_RECORD_SIZE);
  const std::int32_t documentType = 1;  // resident identity card
  // Stored in the machine's own byte order.
  std::memcpy(record, &documentType, sizeof documentType);
  putText(record, kName, card.name);
  putText(record, kGender, card.gender);
  putText(record, kEthnicGroup, card.ethnicGroup);
  putText(record, kBirth, card.birth);
  putText(record, kAddress, card.address);
  putText(record, kIdNumber, card.idNumber);
  putText(record, kAuthority, card.issuingAuthority);
  putText(record, kValidFrom, card.validFrom);
  putText(record, kValidTo, card.validTo);
  if (withFingerprints) {
    writeFingerprintBlock(card.idNumber,
                          reinterpret_cast<std::uint8_t*>(record) + KELBO_IDCARD_FINGERPRINT_OFFSET);
  }
}

void writeFingerprintBlock(const std::string& idNumber, std::uint8_t* block) {
  std::uint32_t seed = 2166136261u;  // FNV-1a of the number: same card, same prints
  for (char c : idNumber) seed = (seed ^ static_cast<std::uint8_t>(c)) * 16777619u;
  const std::uint8_t kFingers[2] = {11, 16};  // right thumb, left thumb
  for (int t = 0; t < 2; ++t) {
    // Templates lie at offsets 0 and 512, together filling the 1024-byte block.
    std::uint8_t* tpl = block + t * kTemplateSize;
    tpl[0] = 0x43;
    tpl[1] = 0x01;
    tpl[2] = 0x01;  // format version
    tpl[3] = 0x00;
    tpl[4] = kFingers[t];
    tpl[5] = 80;  // quality
    for (int i = 6; i < kTemplateSize; ++i) {
      // A linear congruential step per byte, keeping its high byte; the seed carries over from the
      // first template into the second, so the two differ.
      seed = seed * 1664525u + 1013904223u;
      tpl[i] = static_cast<std::uint8_t>(seed >> 24);
    }
  }
}

}  // namespace sim
