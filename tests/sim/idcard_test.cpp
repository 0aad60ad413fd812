// Identity card: reading sequence, holder record offsets, photo and fingerprints.
#include <cstdint>
#include <cstring>
#include <vector>

#include "sim_api.h"

namespace {

// Returns the NUL-terminated text of one fixed slot of the record. strnlen stops at the slot end,
// so a field that fills its slot with no terminator fails the check instead of running on into the
// next field. The slot of 64 at offset 4, for example, covers bytes 4 to 67 and ends exactly where
// offset 68 begins.
std::string textAt(const std::vector<char>& record, size_t offset, size_t slot) {
  const char* start = record.data() + offset;
  const size_t n = strnlen(start, slot);
  EXPECT_LT(n, slot) << "text at " << offset << " not terminated inside its slot";
  return std::string(start, n);
}

// Assembles four bytes little-endian. The top byte is widened to uint32_t before the 24-bit shift,
// so a byte of 0x80 or more never shifts into the sign bit of int.
uint32_t le32(const unsigned char* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The weighted sum of the first 17 digits, modulo 11, picks the check character. For
// 999999199003070012 the sum is 516, 516 % 11 is 10, and index 10 of the string is '2', the
// number's last digit.
char mod11Check(const std::string& first17) {
  const int weights[17] = {7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2};
  int sum = 0;
  for (int i = 0; i < 17; ++i) sum += (first17[i] - '0') * weights[i];
  return "10X98765432"[sum % 11];
}

class SimIdCardTest : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    openPort();
  }

  // The gateway's sequence: authenticate, read, decode.
  std::vector<char> readRecord(int mode) {
    // The record is filled with 0x5A rather than zero, so any byte the decoder leaves alone shows
    // up. The zero fingerprint check below therefore proves that the decoder itself wrote those
    // zeros.
    std::vector<char> record(KELBO_IDCARD_RECORD_SIZE, '\x5A');
    EXPECT_EQ(KELBO_OK, sim.ZRD_Authenticate());
    EXPECT_EQ(KELBO_OK, sim.ZRD_ReadContent(mode));
    // Authenticate, read and decode must run in this order; ReadingFollowsTheSequence shows each
    // step refused without the one before it.
    EXPECT_EQ(KELBO_OK, sim.ZRD_DecodeIDCardInfo(record.data(), 2));
    return record;
  }
};

TEST_F(SimIdCardTest, HolderRecordOffsets) {
  const std::vector<char> r = readRecord(1);
  int32_t documentType = 0;
  std::memcpy(&documentType, r.data(), 4);
  EXPECT_EQ(1, documentType);
  EXPECT_EQ("测试样例", textAt(r, 4, 64));
  EXPECT_EQ("1", textAt(r, 68, 2));
  EXPECT_EQ("01", textAt(r, 70, 3));
  EXPECT_EQ("19900307", textAt(r, 73, 9));
  EXPECT_EQ("示例省示例市演示路1号", textAt(r, 82, 144));
  // A slot of 19 leaves room for the 18 characters and the terminator.
  const std::string id = textAt(r, 226, 19);
  ASSERT_EQ(18u, id.size());
  EXPECT_EQ(id.substr(6, 8), "19900307");  // birth date inside the number
  EXPECT_EQ(mod11Check(id.substr(0, 17)), id[17]);
  EXPECT_EQ("示例市公安局演示分局", textAt(r, 245, 64));
  EXPECT_EQ("20200101", textAt(r, 309, 9));
  EXPECT_EQ("20400101", textAt(r, 318, 64));
  // Mode 1 reads no fingerprints: the block is zero.
  EXPECT_EQ(std::vector<char>(1024, 0), std::vector<char>(r.begin() + 2052, r.end()));
}

TEST_F(SimIdCardTest, ExtendedReadCarriesFingerprints) {
  const std::vector<char> r = readRecord(6);
  // The templates start at offset 2052 and lie 512 bytes apart; only their first two bytes are
  // checked.
  EXPECT_EQ(0x43, r[2052]);
  EXPECT_EQ(0x01, r[2053]);
  EXPECT_EQ(0x43, r[2052 + 512]);  // second template
  EXPECT_EQ(0x01, r[2052 + 513]);
}

TEST_F(SimIdCardTest, PhotoIsA102By126Bitmap) {
  readRecord(1);
  std::vector<unsigned char> photo(KELBO_IDCARD_PHOTO_SIZE, 0x5A);
  ASSERT_EQ(KELBO_OK, sim.ZRD_DecodeIDCardPhoto(photo.data(), 1));
  const unsigned char* h = photo.data();
  EXPECT_EQ('B', h[0]);
  EXPECT_EQ('M', h[1]);
  // 102 pixels of 3 bytes make 306 bytes, padded to 308 so each row is a multiple of four, and 54
  // + 126 * 308 gives 38862.
  EXPECT_EQ(38862u, le32(h + 2));   // file size
  EXPECT_EQ(54u, le32(h + 10));     // pixel offset
  EXPECT_EQ(40u, le32(h + 14));     // info header
  EXPECT_EQ(102u, le32(h + 18));    // width
  EXPECT_EQ(126u, le32(h + 22));    // height, bottom-up
  // Bits per pixel is a two-byte field, so it is read without le32.
  EXPECT_EQ(24, h[28] | h[29] << 8);
  EXPECT_EQ(0u, le32(h + 30));      // uncompressed
  // Not a blank: the corner is background, the centre is the face.
  const auto pixel = [&](int x, int yFromTop) {
    // Rows are stored bottom-up, so a row counted from the top is found at stored row 125 - y. For
    // y = 2 that is stored row 123, starting at byte 54 + 123 * 308.
    const unsigned char* p = h + 54 + (125 - yFromTop) * 308 + 3 * x;
    return std::vector<unsigned char>(p, p + 3);
  };
  EXPECT_NE(pixel(2, 2), pixel(51, 50));
}

TEST_F(SimIdCardTest, ReadingFollowsTheSequence) {
  char record[KELBO_IDCARD_RECORD_SIZE];
  // Reading before authentication is refused. Decoding after authentication but before any read is
  // refused too.
  EXPECT_EQ(KELBO_ERR_NOT_ACTIVATED, sim.ZRD_ReadContent(1));  // not authenticated
  ASSERT_EQ(KELBO_OK, sim.ZRD_Authenticate());
  EXPECT_EQ(KELBO_ERR_NOT_ACTIVATED, sim.ZRD_DecodeIDCardInfo(record, 2));  // not read
  // Mode 2 is refused, while modes 1 and 6 are accepted in the tests above.
  EXPECT_EQ(KELBO_ERR_PARAM, sim.ZRD_ReadContent(2));
  EXPECT_EQ(KELBO_ERR_PARAM, sim.ZRD_DecodeIDCardInfo(nullptr, 2));
  EXPECT_EQ(KELBO_ERR_PARAM, sim.ZRD_DecodeIDCardPhoto(nullptr, 1));

  // Once the card is removed, authentication and reading both report no card, even though
  // authentication succeeded earlier.
  ASSERT_EQ(KELBO_OK, sim.SIM_SetCardPresent(SIM_CARD_IDCARD, 0));
  EXPECT_EQ(KELBO_ERR_NO_CARD, sim.ZRD_Authenticate());
  EXPECT_EQ(KELBO_ERR_NO_CARD, sim.ZRD_ReadContent(1));
}

}  // namespace
