// MIFARE Classic: authentication, blocks, trailers and value blocks.
#include <cstdint>
#include <cstring>

#include "sim_api.h"

namespace {

using Block = std::array<unsigned char, 16>;

// The key accepted as key A and as key B in the sectors these tests authenticate on the default
// card.
const unsigned char kDefaultKey[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
// Differs from the default key only in the last byte.
const unsigned char kWrongKey[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE};

class SimM1Test : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    openPort();
    // Type 5 selects this card. The returned UID is kept so it can be compared with block 0.
    uid_ = activate(5);
  }

  // Authenticates with key A only; key B is passed as null.
  int auth(int sector) { return sim.ZRD_MIFARE_Authentication(sector, kDefaultKey, nullptr); }

  // expectStatus lets a test check that a read is refused and still get a block back.
  Block read(int block, int expectStatus = KELBO_OK) {
    Block b{};
    EXPECT_EQ(expectStatus, sim.ZRD_MIFARE_ReadData(block, b.data(), 16)) << "block " << block;
    return b;
  }

  std::string uid_;
};

TEST_F(SimM1Test, ActivationAnswersTheUidOfBlockZero) {
  ASSERT_EQ(std::string("\xA1\xB2\xC3\xD4"), uid_);
  ASSERT_EQ(KELBO_OK, auth(0));
  const Block b0 = read(0);
  EXPECT_EQ(0, std::memcmp(b0.data(), uid_.data(), 4));
  // The BCC is the XOR of the four UID bytes: 0xA1 ^ 0xB2 is 0x13, ^ 0xC3 gives 0xD0, and ^ 0xD4
  // gives 0x04.
  EXPECT_EQ(0xA1 ^ 0xB2 ^ 0xC3 ^ 0xD4, b0[4]);  // BCC
  EXPECT_EQ(0x08, b0[5]);                       // SAK
  EXPECT_EQ(0x04, b0[6]);                       // ATQA 0x0004, low byte first
  EXPECT_EQ(0x00, b0[7]);
}

TEST_F(SimM1Test, AuthenticationChecksTheOneKeyGiven) {
  const struct {
    const char* what;
    int sector;
    const unsigned char* keyA;
    const unsigned char* keyB;
    int status;
  } cases[] = {
      {"key A", 1, kDefaultKey, nullptr, KELBO_OK},
      {"key B", 2, nullptr, kDefaultKey, KELBO_OK},
      {"wrong key A", 1, kWrongKey, nullptr, KELBO_ERR_AUTH_FAILED},
      {"wrong key B", 1, nullptr, kWrongKey, KELBO_ERR_AUTH_FAILED},
      {"both keys", 1, kDefaultKey, kDefaultKey, KELBO_ERR_PARAM},
      {"no key", 1, nullptr, nullptr, KELBO_ERR_PARAM},
      {"sector 16", 16, kDefaultKey, nullptr, KELBO_ERR_PARAM},
  };
  // Exactly one of key A and key B must be given. Sectors run from 0 to 15, so 16 is refused as an
  // argument.
  for (const auto& c : cases) {
    EXPECT_EQ(c.status, sim.ZRD_MIFARE_Authentication(c.sector, c.keyA, c.keyB)) << c.what;
  }
}

TEST_F(SimM1Test, OnlyTheAuthenticatedSectorIsOpen) {
  // Block 5 lies in sector 1 (5 / 4). Nothing has been authenticated yet since activation.
  read(5, KELBO_ERR_NOT_AUTHED);
  ASSERT_EQ(KELBO_OK, auth(1));
  read(5);
  // Only one sector is open at a time, so authenticating sector 2 closes sector 1.
  read(8, KELBO_ERR_NOT_AUTHED);  // sector 2
  ASSERT_EQ(KELBO_OK, auth(2));
  read(5, KELBO_ERR_NOT_AUTHED);  // sector 1 closed again

  // A failed authentication closes the open sector; a new activation too.
  ASSERT_EQ(KELBO_ERR_AUTH_FAILED, sim.ZRD_MIFARE_Authentication(2, kWrongKey, nullptr));
  // The failed attempt left no sector open, not even sector 2, which was open just before it.
  read(8, KELBO_ERR_NOT_AUTHED);
  ASSERT_EQ(KELBO_OK, auth(2));
  // Activating the card again drops the authentication just made.
  activate(5);
  read(8, KELBO_ERR_NOT_AUTHED);
}

TEST_F(SimM1Test, AuthenticationNeedsAnActivatedCard) {
  // After the reset no card is activated. Authentication and reads report that, rather than a
  // missing authentication.
  ASSERT_EQ(KELBO_OK, sim.SIM_Reset());
  openPort();
  EXPECT_EQ(KELBO_ERR_NOT_ACTIVATED, auth(1));
  unsigned char data[16] = {};
  EXPECT_EQ(KELBO_ERR_NOT_ACTIVATED, sim.ZRD_MIFARE_ReadData(5, data, 16));
}

TEST_F(SimM1Test, WriteThenReadRoundTrips) {
  ASSERT_EQ(KELBO_OK, auth(15));
  Block data;
  for (int i = 0; i < 16; ++i) data[i] = static_cast<unsigned char>(0x30 + i);
  // Block 61 is the second block of sector 15 (61 / 4 = 15, 61 % 4 = 1). It is a data block, not
  // the trailer at 63.
  ASSERT_EQ(KELBO_OK, sim.ZRD_MIFARE_WrtieData(61, data.data(), 16));
  EXPECT_EQ(data, read(61));
  // Activation clears the authentication but not the data, so the sector must be authenticated
  // again before the read.
  activate(5);  // written data stays on the card
  ASSERT_EQ(KELBO_OK, auth(15));
  EXPECT_EQ(data, read(61));
}

TEST_F(SimM1Test, BlockZeroIsReadOnlyAndBadArgumentsAreRefused) {
  ASSERT_EQ(KELBO_OK, auth(0));
  Block data{};
  // The write is refused, and the next line confirms the UID is still in block 0.
  EXPECT_EQ(KELBO_ERR_READ_ONLY, sim.ZRD_MIFARE_WrtieData(0, data.data(), 16));
  EXPECT_EQ(std::string("\xA1\xB2\xC3\xD4"), std::string(reinterpret_cast<char*>(read(0).data()), 4));
  const struct {
    int block, length;
  } bad[] = {{-1, 16}, {64, 16}, {1, 15}, {1, 17}, {1, 0}};
  for (const auto& c : bad) {
    EXPECT_EQ(KELBO_ERR_PARAM, sim.ZRD_MIFARE_ReadData(c.block, data.data(), c.length))
        << c.block << "/" << c.length;
    EXPECT_EQ(KELBO_ERR_PARAM, sim.ZRD_MIFARE_WrtieData(c.block, data.data(), c.length))
        << c.block << "/" << c.length;
  }
  EXPECT_EQ(KELBO_ERR_PARAM, sim.ZRD_MIFARE_ReadData(1, nullptr, 16));
  EXPECT_EQ(KELBO_ERR_PARAM, sim.ZRD_MIFARE_WrtieData(1, nullptr, 16));
}

TEST_F(SimM1Test, TrailerReadsWithKeyAMaskedAndWritingItChangesTheKeys) {
  ASSERT_EQ(KELBO_OK, auth(3));
  // Block 15 is the trailer of sector 3. Key A in bytes 0 to 5 reads as zeros, bytes 6 to 9 are
  // the access bytes, and key B in bytes 10 to 15 reads back as stored.
  const Block trailer = read(15);
  const Block expected = {0, 0, 0, 0, 0, 0, 0xFF, 0x07, 0x80, 0x69,
                          0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(expected, trailer);

  const Block newTrailer = {1, 2, 3, 4, 5, 6, 0xFF, 0x07, 0x80, 0x69, 9, 9, 9, 9, 9, 9};
  ASSERT_EQ(KELBO_OK, sim.ZRD_MIFARE_WrtieData(15, newTrailer.data(), 16));
  // The new trailer sets key A to 1..6 and key B to six 9s. The old key A now fails and either new
  // key works.
  EXPECT_EQ(KELBO_ERR_AUTH_FAILED, auth(3));
  EXPECT_EQ(KELBO_OK, sim.ZRD_MIFARE_Authentication(3, newTrailer.data(), nullptr));
  EXPECT_EQ(KELBO_OK, sim.ZRD_MIFARE_Authentication(3, nullptr, newTrailer.data() + 10));
  EXPECT_EQ(KELBO_OK, auth(4));  // other sectors keep their keys

  // Access bits whose inverted copies disagree would lock a real sector for good.
  ASSERT_EQ(KELBO_OK, auth(5));
  Block broken = expected;
  // Changing byte 7 makes the access bytes disagree with their inverted copies.
  broken[7] = 0x08;
  // Block 23 is the trailer of sector 5. A direct write and WriteSectorTrailer both refuse the
  // broken access bytes.
  EXPECT_EQ(KELBO_ERR_PARAM, sim.ZRD_MIFARE_WrtieData(23, broken.data(), 16));
  // WriteSectorTrailer takes key A, the four access bytes (bytes 6 to 9 of a trailer) and key B as
  // separate arguments.
  EXPECT_EQ(KELBO_ERR_PARAM, sim.ZRD_MIFARE_WriteSectorTrailer(5, kDefaultKey, broken.data() + 6,
                                                               kDefaultKey));
  // Valid access bytes are written with kWrongKey as the new key A, so the next authentication
  // with that key succeeds.
  EXPECT_EQ(KELBO_OK, sim.ZRD_MIFARE_WriteSectorTrailer(5, kWrongKey, expected.data() + 6,
                                                        kDefaultKey));
  EXPECT_EQ(KELBO_OK, sim.ZRD_MIFARE_Authentication(5, kWrongKey, nullptr));
}

TEST_F(SimM1Test, ValueBlockInitIncrementDecrementRead) {
  ASSERT_EQ(KELBO_OK, auth(1));
  int value = 0;
  EXPECT_EQ(KELBO_ERR_NOT_VALUE, sim.ZRD_MIFARE_ReadValue(5, &value));  // zeros: not a value block
  ASSERT_EQ(KELBO_OK, sim.ZRD_MIFARE_InitValue(5, 1000));
  // 1000 is 0x3E8. The block holds the value E8 03 00 00 little-endian, its bitwise inverse 17 FC
  // FF FF, and the value again. It ends with the block address 5, its inverse 0xFA, then 5 and
  // 0xFA once more.
  const Block expected = {0xE8, 0x03, 0, 0, 0x17, 0xFC, 0xFF, 0xFF,
                          0xE8, 0x03, 0, 0, 5,    0xFA, 5,    0xFA};
  EXPECT_EQ(expected, read(5));
  ASSERT_EQ(KELBO_OK, sim.ZRD_MIFARE_IncrementValue(5, 250));
  ASSERT_EQ(KELBO_OK, sim.ZRD_MIFARE_DecrementValue(5, 1300));
  ASSERT_EQ(KELBO_OK, sim.ZRD_MIFARE_ReadValue(5, &value));
  // 1000 + 250 - 1300 = -50, so values are signed and may go below zero.
  EXPECT_EQ(-50, value);

  ASSERT_EQ(KELBO_OK, sim.ZRD_MIFARE_InitValue(6, INT32_MAX));
  // INT32_MAX + 1 would wrap, so it is refused and the block keeps INT32_MAX. A negative amount is
  // refused as an argument.
  EXPECT_EQ(KELBO_ERR_OVERFLOW, sim.ZRD_MIFARE_IncrementValue(6, 1));
  EXPECT_EQ(KELBO_ERR_PARAM, sim.ZRD_MIFARE_IncrementValue(6, -1));
  ASSERT_EQ(KELBO_OK, sim.ZRD_MIFARE_ReadValue(6, &value));
  EXPECT_EQ(INT32_MAX, value);

  // The default card carries the demo value 100 in block 4.
  ASSERT_EQ(KELBO_OK, sim.ZRD_MIFARE_ReadValue(4, &value));
  EXPECT_EQ(100, value);
}

TEST_F(SimM1Test, ValueOperationsRefuseOtherBlocks) {
  ASSERT_EQ(KELBO_OK, auth(0));
  int value = 0;
  // Block 1 holds text, not the value format.
  EXPECT_EQ(KELBO_ERR_NOT_VALUE, sim.ZRD_MIFARE_IncrementValue(1, 1));
  EXPECT_EQ(KELBO_ERR_NOT_VALUE, sim.ZRD_MIFARE_DecrementValue(1, 1));
  EXPECT_EQ(KELBO_ERR_NOT_VALUE, sim.ZRD_MIFARE_ReadValue(1, &value));
  // Not authenticated for sector 1.
  EXPECT_EQ(KELBO_ERR_NOT_AUTHED, sim.ZRD_MIFARE_InitValue(5, 1));
  EXPECT_EQ(KELBO_ERR_NOT_AUTHED, sim.ZRD_MIFARE_ReadValue(4, &value));
  EXPECT_EQ(KELBO_ERR_NOT_AUTHED, sim.ZRD_MIFARE_IncrementValue(4, 1));
  // Block 0, trailers and blocks off the card are no value blocks.
  for (int block : {0, 3, 63, 64, -1}) {
    // Block 63 lies in sector 15, which is not authenticated, yet it is refused as an argument.
    // The block's kind and range are checked before authentication.
    EXPECT_EQ(KELBO_ERR_PARAM, sim.ZRD_MIFARE_InitValue(block, 1)) << block;
    EXPECT_EQ(KELBO_ERR_PARAM, sim.ZRD_MIFARE_ReadValue(block, &value)) << block;
  }
  EXPECT_EQ(KELBO_ERR_PARAM, sim.ZRD_MIFARE_ReadValue(1, nullptr));
}

}  // namespace
