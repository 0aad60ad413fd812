// ISO 15693 tag: 28 blocks of 4 bytes, AFI, DSFID, block and field locks.
// The tag answers unaddressed commands, so no activation is needed first.
#include <algorithm>
#include <cstring>

#include "sim_state.h"

using sim::Reader;
using sim::Tag15693;

namespace {

// Bit 0 of the read flags: put each block's security status byte first.
constexpr int kFlagSecurityStatus = 0x01;

// Accepts first from 0 to 27 and a count from 1 up to the blocks left; comparing count with
// kTagBlocks - first avoids overflow in first + count. First 26 allows count 2 (blocks 26 and 27)
// but not 3; a count of 0 is refused.
bool rangeValid(int first, int count) {
  return first >= 0 && count >= 1 && first < sim::kTagBlocks && count <= sim::kTagBlocks - first;
}

// The bytes a read of blocks [first, first + count) returns.
sim::Bytes readBlocks(const Tag15693& tag, int flags, int first, int count) {
  // Each block gives 4 bytes, or 5 with its status byte (1 locked, 0 not) in front: three blocks
  // read with the flag give 15 bytes.
  sim::Bytes out;
  for (int b = first; b < first + count; ++b) {
    if (flags & kFlagSecurityStatus) out.push_back(tag.locked[b] ? 1 : 0);
    out.insert(out.end(), tag.blocks[b].begin(), tag.blocks[b].end());
  }
  return out;
}

// Writes at most `capacity` bytes of `data`.
void copyOut(const sim::Bytes& data, unsigned char* out, int capacity, int* length) {
  // Longer data is cut silently and length reports the bytes actually copied, not the full size;
  // capacity 0 copies nothing.
  const std::size_t n = std::min<std::size_t>(data.size(), static_cast<std::size_t>(capacity));
  std::memcpy(out, data.data(), n);
  *length = static_cast<int>(n);
}

// Range and data length are checked by the callers before this.
int writeBlocks(Reader& r, int first, int count, const unsigned char* data) {
  const int ready = sim::cardReady(r, SIM_CARD_ISO15693);
  if (ready != KELBO_OK) return ready;
  Tag15693& tag = r.deck.tag;
  // Every block is checked before any is written, so a range with one locked block fails with
  // KELBO_ERR_READ_ONLY and leaves the tag unchanged.
  for (int b = first; b < first + count; ++b) {
    if (tag.locked[b]) return KELBO_ERR_READ_ONLY;
  }
  for (int b = first; b < first + count; ++b) {
    // Block b takes the 4 bytes at offset (b - first) * 4 of data.
    std::memcpy(tag.blocks[b].data(), data + (b - first) * sim::kTagBlockSize, sim::kTagBlockSize);
  }
  return KELBO_OK;
}

}  // namespace

int KELBO_CALL ZRD_ISO15693_ReadSingleBlock(int flags, int block, unsigned char* data,
                                            int capacity, int* length) {
  return sim::runEntry(__func__, [&](Reader& r) -> int {
    // Only bit 0 may be set in flags; argument errors come before cardReady, so they are reported
    // even with no tag present.
    if ((flags & ~kFlagSecurityStatus) != 0 || !rangeValid(block, 1) || data == nullptr ||
        capacity < 0 || length == nullptr) {
      return KELBO_ERR_PARAM;
    }
    const int ready = sim::cardReady(r, SIM_CARD_ISO15693);
    if (ready != KELBO_OK) return ready;
    copyOut(readBlocks(r.deck.tag, flags, block, 1), data, capacity, length);
    return KELBO_OK;
  });
}

int KELBO_CALL ZRD_ISO15693_ReadMultiBlocks(int flags, int firstBlock, int count,
                                            unsigned char* data, int capacity, int* length) {
  return sim::runEntry(__func__, [&](Reader& r) -> int {
    if ((flags & ~kFlagSecurityStatus) != 0 || !rangeValid(firstBlock, count) ||
        data == nullptr || capacity < 0 || length == nullptr) {
      return KELBO_ERR_PARAM;
    }
    const int ready = sim::cardReady(r, SIM_CARD_ISO15693);
    if (ready != KELBO_OK) return ready;
    copyOut(readBlocks(r.deck.tag, flags, firstBlock, count), data, capacity, length);
    return KELBO_OK;
  });
}

int KELBO_CALL ZRD_ISO15693_WriteSingleBlock(int block, const unsigned char* data, int length) {
  return sim::runEntry(__func__, [&](Reader& r) -> int {
    // A single block takes exactly kTagBlockSize (4) bytes, no more and no less.
    if (!rangeValid(block, 1) || data == nullptr || length != sim::kTagBlockSize) {
      return KELBO_ERR_PARAM;
    }
    return writeBlocks(r, block, 1, data);
  });
}

int KELBO_CALL ZRD_ISO15693_WriteMultipleBlocks(int firstBlock, int count,
                                                const unsigned char* data, int length) {
  return sim::runEntry(__func__, [&](Reader& r) -> int {
    // Data must cover the range exactly: count 3 needs 12 bytes.
    if (!rangeValid(firstBlock, count) || data == nullptr ||
        length != count * sim::kTagBlockSize) {
      return KELBO_ERR_PARAM;
    }
    return writeBlocks(r, firstBlock, count, data);
  });
}

int KELBO_CALL ZRD_ISO15693_GetBlockSecStatus(int firstBlock, int count, unsigned char* status,
                                              int capacity, int* length) {
  return sim::runEntry(__func__, [&](Reader& r) -> int {
    if (!rangeValid(firstBlock, count) || status == nullptr || capacity < 0 ||
        length == nullptr) {
      return KELBO_ERR_PARAM;
    }
    const int ready = sim::cardReady(r, SIM_CARD_ISO15693);
    if (ready != KELBO_OK) return ready;
    sim::Bytes out;
    // One status byte per block, 1 locked and 0 not, with no data bytes after it.
    for (int b = firstBlock; b < firstBlock + count; ++b) out.push_back(r.deck.tag.locked[b]);
    copyOut(out, status, capacity, length);
    return KELBO_OK;
  });
}

int KELBO_CALL ZRD_ISO15693_GetSystemInfo(unsigned char* uid, unsigned char* dsfid,
                                          unsigned char* afi, int* blockSize, int* memorySize,
                                          unsigned char* icReference) {
  return sim::runEntry(__func__, [&](Reader& r) -> int {
    if (uid == nullptr || dsfid == nullptr || afi == nullptr || blockSize == nullptr ||
        memorySize == nullptr || icReference == nullptr) {
      return KELBO_ERR_PARAM;
    }
    const int ready = sim::cardReady(r, SIM_CARD_ISO15693);
    if (ready != KELBO_OK) return ready;
    const Tag15693& tag = r.deck.tag;
    // The 8 UID bytes go out in stored order, 0xE0 first for the default tag; blockSize is 4 bytes
    // and memorySize counts blocks (28), not bytes.
    std::memcpy(uid, tag.uid.data(), tag.uid.size());
    *dsfid = tag.dsfid;
    *afi = tag.afi;
    *blockSize = sim::kTagBlockSize;
    *memorySize = sim::kTagBlocks;
    *icReference = tag.icReference;
    return KELBO_OK;
  });
}

int KELBO_CALL ZRD_ISO15693_LockMultipleBlocks(int firstBlock, int count) {
  return sim::runEntry(__func__, [&](Reader& r) -> int {
    if (!rangeValid(firstBlock, count)) return KELBO_ERR_PARAM;
    const int ready = sim::cardReady(r, SIM_CARD_ISO15693);
    if (ready != KELBO_OK) return ready;
    // Locking an already locked block succeeds; nothing in this file clears locked, so the block
    // stays refused by the write calls here.
    for (int b = firstBlock; b < firstBlock + count; ++b) r.deck.tag.locked[b] = true;
    return KELBO_OK;
  });
}

int KELBO_CALL ZRD_ISO15693_WriteAFI(int afi) {
  return sim::runEntry(__func__, [&](Reader& r) -> int {
    // AFI is one byte: 0 to 255 inclusive.
    if (afi < 0 || afi > 255) return KELBO_ERR_PARAM;
    const int ready = sim::cardReady(r, SIM_CARD_ISO15693);
    if (ready != KELBO_OK) return ready;
    // The lock is checked only after cardReady, so with no tag present the card error wins over
    // KELBO_ERR_READ_ONLY.
    if (r.deck.tag.afiLocked) return KELBO_ERR_READ_ONLY;
    r.deck.tag.afi = static_cast<unsigned char>(afi);
    return KELBO_OK;
  });
}

int KELBO_CALL ZRD_ISO15693_LockAFI(void) {
  return sim::runEntry(__func__, [&](Reader& r) -> int {
    const int ready = sim::cardReady(r, SIM_CARD_ISO15693);
    if (ready != KELBO_OK) return ready;
    // Locking is one-way here and repeating it succeeds; from then on ZRD_ISO15693_WriteAFI
    // returns KELBO_ERR_READ_ONLY.
    r.deck.tag.afiLocked = true;
    return KELBO_OK;
  });
}

int KELBO_CALL ZRD_ISO15693_WriteDSFID(int dsfid) {
  return sim::runEntry(__func__, [&](Reader& r) -> int {
    if (dsfid < 0 || dsfid > 255) return KELBO_ERR_PARAM;
    const int ready = sim::cardReady(r, SIM_CARD_ISO15693);
    if (ready != KELBO_OK) return ready;
    // Same order as the AFI write: card state first, then the DSFID lock.
    if (r.deck.tag.dsfidLocked) return KELBO_ERR_READ_ONLY;
    r.deck.tag.dsfid = static_cast<unsigned char>(dsfid);
    return KELBO_OK;
  });
}

int KELBO_CALL ZRD_ISO15693_LockDSFID(void) {
  return sim::runEntry(__func__, [&](Reader& r) -> int {
    const int ready = sim::cardReady(r, SIM_CARD_ISO15693);
    if (ready != KELBO_OK) return ready;
    // One-way, like the AFI lock; ZRD_ISO15693_WriteDSFID is then refused.
    r.deck.tag.dsfidLocked = true;
    return KELBO_OK;
  });
}

// UIDs of the tags in the field, 8 bytes each; `count` receives how many.
int KELBO_CALL ZRD_ISO15693_Inventory(unsigned char* uids, int capacity, int* count) {
  return sim::runEntry(__func__, [&](Reader& r) -> int {
    // The buffer must hold at least one 8-byte UID; the simulated field holds one tag, so exactly
    // one UID is written and count is always 1 on success.
    if (uids == nullptr || capacity < 8 || count == nullptr) return KELBO_ERR_PARAM;
    const int ready = sim::cardReady(r, SIM_CARD_ISO15693);
    if (ready != KELBO_OK) return ready;
    std::memcpy(uids, r.deck.tag.uid.data(), r.deck.tag.uid.size());
    *count = 1;
    return KELBO_OK;
  });
}
