// ISO 15693 tag: activation, system information, blocks, AFI, locks.
#include <array>

#include "sim_api.h"

namespace {

// The UID is given most significant byte first. The same eight bytes are expected from activation,
// from system information and from inventory.
const std::string kUid("\xE0\x04\x01\x50\x12\x34\x56\x78", 8);

class SimTagTest : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    openPort();
  }

  struct Info {
    std::array<unsigned char, 8> uid{};
    // 0xEE and -1 act as sentinels. A field the call never writes keeps them, and the expectations
    // fail instead of passing on a zero that was never written.
    unsigned char dsfid = 0xEE, afi = 0xEE, icRef = 0xEE;
    int blockSize = -1, memorySize = -1;
  };

  Info info() {
    Info i;
    EXPECT_EQ(KELBO_OK, sim.ZRD_ISO15693_GetSystemInfo(i.uid.data(), &i.dsfid, &i.afi,
                                                       &i.blockSize, &i.memorySize, &i.icRef));
    return i;
  }

  // capacity limits how many bytes the simulator may write. The buffer holds 8 bytes, so capacity
  // plus one stays inside it for capacities up to 7.
  std::string readBlock(int block, int capacity = 4) {
    unsigned char data[8] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
    int length = -1;
    EXPECT_EQ(KELBO_OK, sim.ZRD_ISO15693_ReadSingleBlock(0, block, data, capacity, &length));
    // The 0xAA byte right after the capacity catches a write that goes one byte too far.
    EXPECT_EQ(0xAA, data[capacity]) << "wrote past the capacity";
    return std::string(reinterpret_cast<char*>(data), length);
  }
};

TEST_F(SimTagTest, ActivationAndSystemInformation) {
  EXPECT_EQ(kUid, activate(3));  // most significant byte (E0) first
  const Info i = info();
  EXPECT_EQ(kUid, std::string(i.uid.begin(), i.uid.end()));
  EXPECT_EQ(0, i.dsfid);
  EXPECT_EQ(0, i.afi);
  EXPECT_EQ(1, i.icRef);
  // 28 blocks of 4 bytes each, so valid block numbers run from 0 to 27.
  EXPECT_EQ(4, i.blockSize);
  EXPECT_EQ(28, i.memorySize);
}

TEST_F(SimTagTest, BlocksKeepWhatWasWritten) {
  EXPECT_EQ("PLVX", readBlock(0));
  // Block 27 is the last block and starts out zeroed.
  EXPECT_EQ(std::string(4, '\0'), readBlock(27));
  const unsigned char data[4] = {0x01, 0x02, 0x03, 0x04};
  ASSERT_EQ(KELBO_OK, sim.ZRD_ISO15693_WriteSingleBlock(27, data, 4));
  EXPECT_EQ("\x01\x02\x03\x04", readBlock(27));
  // With a capacity of 2 the read is cut to two bytes rather than refused.
  EXPECT_EQ("\x01\x02", readBlock(27, 2));  // never more than the capacity

  const unsigned char two[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
  // Two blocks starting at block 10 take 8 bytes, four per block, and land in blocks 10 and 11.
  ASSERT_EQ(KELBO_OK, sim.ZRD_ISO15693_WriteMultipleBlocks(10, 2, two, 8));
  unsigned char out[8] = {};
  int length = 0;
  ASSERT_EQ(KELBO_OK, sim.ZRD_ISO15693_ReadMultiBlocks(0, 10, 2, out, 8, &length));
  EXPECT_EQ("abcdefgh", std::string(reinterpret_cast<char*>(out), length));
}

TEST_F(SimTagTest, OutOfRangeBlocksAndLengthsAreRefused) {
  unsigned char data[4] = {};
  int length = 0;
  // -1 lies below the first block and 28 is one past the last.
  for (int block : {-1, 28}) {
    EXPECT_EQ(KELBO_ERR_PARAM, sim.ZRD_ISO15693_ReadSingleBlock(0, block, data, 4, &length));
    EXPECT_EQ(KELBO_ERR_PARAM, sim.ZRD_ISO15693_WriteSingleBlock(block, data, 4));
  }
  // A single-block write must carry a full block, so 3 bytes are refused.
  EXPECT_EQ(KELBO_ERR_PARAM, sim.ZRD_ISO15693_WriteSingleBlock(1, data, 3));
  EXPECT_EQ(KELBO_ERR_PARAM, sim.ZRD_ISO15693_WriteSingleBlock(1, nullptr, 4));
  EXPECT_EQ(KELBO_ERR_PARAM, sim.ZRD_ISO15693_ReadSingleBlock(0, 1, data, 4, nullptr));
  // Two blocks starting at 27 would need block 28, which does not exist.
  EXPECT_EQ(KELBO_ERR_PARAM, sim.ZRD_ISO15693_ReadMultiBlocks(0, 27, 2, data, 4, &length));
  // Two blocks need 8 bytes of data, not 4.
  EXPECT_EQ(KELBO_ERR_PARAM, sim.ZRD_ISO15693_WriteMultipleBlocks(1, 2, data, 4));
}

TEST_F(SimTagTest, WriteAfiChangesTheReportedAfi) {
  ASSERT_EQ(KELBO_OK, sim.ZRD_ISO15693_WriteAFI(224));
  EXPECT_EQ(224, info().afi);
  // The AFI is one byte, so both 256 and -1 fall outside 0 to 255.
  EXPECT_EQ(KELBO_ERR_PARAM, sim.ZRD_ISO15693_WriteAFI(256));
  EXPECT_EQ(KELBO_ERR_PARAM, sim.ZRD_ISO15693_WriteAFI(-1));
  ASSERT_EQ(KELBO_OK, sim.ZRD_ISO15693_WriteDSFID(9));
  EXPECT_EQ(9, info().dsfid);
  // Writing the DSFID leaves the AFI written above unchanged.
  EXPECT_EQ(224, info().afi);
}

TEST_F(SimTagTest, LocksHoldUntilReset) {
  // Locks blocks 5 and 6.
  ASSERT_EQ(KELBO_OK, sim.ZRD_ISO15693_LockMultipleBlocks(5, 2));
  ASSERT_EQ(KELBO_OK, sim.ZRD_ISO15693_LockAFI());
  ASSERT_EQ(KELBO_OK, sim.ZRD_ISO15693_LockDSFID());
  const unsigned char data[8] = {};
  EXPECT_EQ(KELBO_ERR_READ_ONLY, sim.ZRD_ISO15693_WriteSingleBlock(6, data, 4));
  // Blocks 4 and 5 include the locked block 5, so the whole write is refused.
  EXPECT_EQ(KELBO_ERR_READ_ONLY, sim.ZRD_ISO15693_WriteMultipleBlocks(4, 2, data, 8));
  EXPECT_EQ(KELBO_ERR_READ_ONLY, sim.ZRD_ISO15693_WriteAFI(1));
  EXPECT_EQ(KELBO_ERR_READ_ONLY, sim.ZRD_ISO15693_WriteDSFID(1));

  unsigned char status[4] = {};
  int length = 0;
  // Status is reported for blocks 4 to 7. Only 5 and 6 are locked, which gives 0, 1, 1, 0.
  ASSERT_EQ(KELBO_OK, sim.ZRD_ISO15693_GetBlockSecStatus(4, 4, status, 4, &length));
  EXPECT_EQ(std::string("\0\1\1\0", 4), std::string(reinterpret_cast<char*>(status), length));
  unsigned char withStatus[5] = {};
  // A first argument of 1 puts the block's security status byte before its data. The 4 data bytes
  // become 5, and the first byte is 1 because block 5 is locked.
  ASSERT_EQ(KELBO_OK, sim.ZRD_ISO15693_ReadSingleBlock(1, 5, withStatus, 5, &length));
  EXPECT_EQ(5, length);
  EXPECT_EQ(1, withStatus[0]);

  // After the reset the port is opened again, and the AFI write, refused while locked, is
  // accepted.
  ASSERT_EQ(KELBO_OK, sim.SIM_Reset());
  openPort();
  EXPECT_EQ(KELBO_OK, sim.ZRD_ISO15693_WriteAFI(1));
}

TEST_F(SimTagTest, InventoryListsTheTag) {
  unsigned char uids[16] = {};
  int count = 0;
  // Each tag takes one 8-byte UID; the 16-byte buffer has room for two.
  ASSERT_EQ(KELBO_OK, sim.ZRD_ISO15693_Inventory(uids, sizeof uids, &count));
  EXPECT_EQ(1, count);
  EXPECT_EQ(kUid, std::string(reinterpret_cast<char*>(uids), 8));
  // 7 bytes cannot hold even one UID.
  EXPECT_EQ(KELBO_ERR_PARAM, sim.ZRD_ISO15693_Inventory(uids, 7, &count));
  ASSERT_EQ(KELBO_OK, sim.SIM_SetCardPresent(SIM_CARD_ISO15693, 0));
  EXPECT_EQ(KELBO_ERR_NO_CARD, sim.ZRD_ISO15693_Inventory(uids, sizeof uids, &count));
}

}  // namespace
