// The reader profile: a temporary profile loaded with SIM_LoadProfile.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "sim_api.h"

namespace {

namespace fs = std::filesystem;

// A fresh directory under the system's temporary directory, removed at the end.
class TempDir {
 public:
  // A number from random_device goes into the directory name, so separate runs use separate
  // directories.
  TempDir() {
    std::random_device random;
    path_ = fs::temp_directory_path() / ("kelbo-sim-test-" + std::to_string(random()));
    fs::create_directories(path_);
  }
  ~TempDir() {
    // The error_code overload keeps the destructor from throwing if removal fails.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  std::string write(const std::string& name, const std::string& contents) const {
    const fs::path file = path_ / name;
    // Binary mode writes the BMP bytes and line endings unchanged. The temporary stream flushes
    // and closes at the end of the statement, so the file is complete when write returns.
    std::ofstream(file, std::ios::binary) << contents;
    // Returns the full path of the file, which is what SIM_LoadProfile is given.
    return file.string();
  }

 private:
  fs::path path_;
};

void put32(std::string& s, size_t at, uint32_t v) {
  // Little-endian: byte i is v shifted right by 8 * i, so 54 is written as 36 00 00 00.
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}

// A top-down 102x126 24-bit BMP: the top row blue, every other row red.
std::string topDownBmp() {
  // 54 header bytes plus 126 rows of 308 bytes (102 * 3 = 306, padded to a multiple of 4) make
  // 38862 in all. That is the same size the decoded photo reports.
  std::string bmp(54 + 126 * 308, '\0');
  bmp[0] = 'B';
  bmp[1] = 'M';
  put32(bmp, 2, static_cast<uint32_t>(bmp.size()));
  put32(bmp, 10, 54);
  put32(bmp, 14, 40);
  put32(bmp, 18, 102);
  // A negative height marks the rows as stored top-down. The cast writes -126 in two's complement.
  put32(bmp, 22, static_cast<uint32_t>(-126));
  // One colour plane. Byte 28 is the low byte of the 24 bits per pixel, and byte 29 stays zero.
  bmp[26] = 1;
  bmp[28] = 24;
  for (int row = 0; row < 126; ++row) {
    // Pixel bytes run blue, green, red. Offset 0 sets blue on row 0, and offset 2 sets red on
    // every later row.
    for (int x = 0; x < 102; ++x) bmp[54 + row * 308 + 3 * x + (row == 0 ? 0 : 2)] = '\xFF';
  }
  return bmp;
}

std::string textAt(const std::vector<char>& record, size_t offset) {
  // Unlike the identity card test's helper, this one reads up to the first NUL with no slot limit.
  return std::string(record.data() + offset);
}

class SimProfileTest : public SimTest {
 protected:
  std::vector<char> readRecord(int mode) {
    // Zero-filled, so any byte the decoder skips reads as empty text or zero.
    std::vector<char> record(KELBO_IDCARD_RECORD_SIZE);
    EXPECT_EQ(KELBO_OK, sim.ZRD_Authenticate());
    EXPECT_EQ(KELBO_OK, sim.ZRD_ReadContent(mode));
    EXPECT_EQ(KELBO_OK, sim.ZRD_DecodeIDCardInfo(record.data(), 2));
    return record;
  }

  std::vector<unsigned char> photo() {
    std::vector<unsigned char> p(KELBO_IDCARD_PHOTO_SIZE);
    EXPECT_EQ(KELBO_OK, sim.ZRD_DecodeIDCardPhoto(p.data(), 1));
    return p;
  }

  TempDir dir_;
};

TEST_F(SimProfileTest, ProfileSetsPortsCardsAndIdentityData) {
  dir_.write("face.bmp", topDownBmp());
  // The file also exercises the parser. It includes a comment line, a section header padded with
  // spaces, an unknown section and key, a second [idcard] section, and values that fail their
  // checks.
  const std::string path = dir_.write("reader-sim.conf",
                                      "# test profile\n"
                                      "[reader]\n"
                                      "ports = 3000, 3001\n"
                                      "sam_id = 99.99-TEST\n"
                                      "[cards]\n"
                                      "m1 = no\n"
                                      "bank = off\n"
                                      "[idcard]\n"
                                      "name = 另一样例\n"
                                      "gender = 2\n"
                                      "birth = 20000101\n"
                                      "id_number = 99999920000101002\n"
                                      "validity_to = 长期\n"
                                      "fingerprints = no\n"
                                      "photo = face.bmp\n"
                                      "  [unknown]  \n"
                                      "colour = red\n"
                                      "[idcard]\n"
                                      "unknown_key = 1\n"
                                      "birth = 2000-01-01\n"
                                      "ethnic_group = abc\n"
                                      "[iso15693]\n"
                                      "uid = E0 16 00 00 00 00 00 01\n"
                                      "afi = 0x10\n"
                                      "dsfid = 7\n");
  ASSERT_EQ(KELBO_OK, sim.SIM_LoadProfile(path.c_str()));

  // The ports line replaces the default list, so 1001 is no longer known.
  EXPECT_EQ(KELBO_ERR_PORT_UNKNOWN, sim.ZRD_InitComm(1001));
  ASSERT_EQ(KELBO_OK, sim.ZRD_InitComm(3001));
  char text[KELBO_SAMID_TEXT_SIZE] = {};
  int value = 0;
  ASSERT_EQ(KELBO_OK, sim.ZRD_GetSAMIDToStr(text, &value));
  EXPECT_EQ("99.99-TEST", std::string(text));

  unsigned char answer[KELBO_ACTIVATE_BUFFER_MIN];
  int length = 0;
  // m1 = no and bank = off each remove their card, so types 5 and 18 find none.
  EXPECT_EQ(KELBO_ERR_NO_CARD, sim.ZRD_ActivateCard(5, answer, &length));
  EXPECT_EQ(KELBO_ERR_NO_CARD, sim.ZRD_ActivateCard(18, answer, &length));
  // The uid line gives hex bytes separated by spaces.
  EXPECT_EQ(std::string("\xE0\x16\0\0\0\0\0\x01", 8), activate(3));

  const std::vector<char> r = readRecord(6);
  EXPECT_EQ("另一样例", textAt(r, 4));
  EXPECT_EQ("2", textAt(r, 68));
  EXPECT_EQ("01", textAt(r, 70));        // bad value: default kept
  EXPECT_EQ("20000101", textAt(r, 73));  // bad later value: the good one kept
  // Seventeen digits get their check character appended. The weighted sum for 99999920000101002 is
  // 409, 409 % 11 is 2, and position 2 of the check string in the identity card test is 'X'.
  EXPECT_EQ("99999920000101002X", textAt(r, 226));
  EXPECT_EQ("长期", textAt(r, 318));
  EXPECT_EQ(0, r[2052]);  // no fingerprints on this card

  const std::vector<unsigned char> p = photo();
  const unsigned char* top = p.data() + 54 + 125 * 308;  // stored bottom-up
  const unsigned char* bottom = p.data() + 54;
  EXPECT_EQ(0xFF, top[0]);     // blue
  EXPECT_EQ(0xFF, bottom[2]);  // red
  EXPECT_EQ(0x00, bottom[0]);

  unsigned char uid[8], dsfid = 0, afi = 0, icRef = 0;
  int blockSize = 0, memorySize = 0;
  ASSERT_EQ(KELBO_OK, sim.ZRD_ISO15693_GetSystemInfo(uid, &dsfid, &afi, &blockSize, &memorySize,
                                                     &icRef));
  // afi takes a hex value with a 0x prefix, and dsfid a decimal one.
  EXPECT_EQ(0x10, afi);
  EXPECT_EQ(7, dsfid);

  // SIM_Reset goes back to the deck at load: here the default one.
  ASSERT_EQ(KELBO_OK, sim.SIM_Reset());
  // Port 1001 opens again and the default holder name is back, so neither the profile's ports nor
  // its card data survive the reset.
  EXPECT_EQ(KELBO_OK, sim.ZRD_InitComm(1001));
  EXPECT_EQ("测试样例", textAt(readRecord(1), 4));
}

TEST_F(SimProfileTest, ProfileSetsKeysBlocksAndBankCard) {
  // Keys and blocks are given as plain hex with no separators. block.7 is the trailer of sector 1.
  const std::string path = dir_.write("keys.conf",
                                      "[m1]\n"
                                      "uid = 01020304\n"
                                      "key_a = 112233445566\n"
                                      "block.8 = 000102030405060708090A0B0C0D0E0F\n"
                                      "block.7 = 000102030405060708090A0B0C0D0E0F\n"
                                      "[bank]\n"
                                      "number = 6200123456789010\n"
                                      "expiry = 01/29\n");
  ASSERT_EQ(KELBO_OK, sim.SIM_LoadProfile(path.c_str()));
  openPort();
  EXPECT_EQ(std::string("\x01\x02\x03\x04"), activate(5));
  const unsigned char ff[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  const unsigned char keyA[6] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
  // key_a changes key A only, both in sector 1 and in sector 2 below.
  EXPECT_EQ(KELBO_ERR_AUTH_FAILED, sim.ZRD_MIFARE_Authentication(1, ff, nullptr));
  EXPECT_EQ(KELBO_OK, sim.ZRD_MIFARE_Authentication(1, nullptr, ff));  // key B unchanged
  unsigned char block[16];
  ASSERT_EQ(KELBO_OK, sim.ZRD_MIFARE_ReadData(7, block, 16));
  EXPECT_EQ(0xFF, block[6]);  // a trailer is not set through block.N
  // Sector 2 takes the profile's key A. block.8 holds 00 to 0F, so its last byte is 0x0F.
  ASSERT_EQ(KELBO_OK, sim.ZRD_MIFARE_Authentication(2, keyA, nullptr));
  ASSERT_EQ(KELBO_OK, sim.ZRD_MIFARE_ReadData(8, block, 16));
  EXPECT_EQ(0x0F, block[15]);

  activate(18);
  char record[KELBO_BANK_RECORD_SIZE];
  ASSERT_EQ(KELBO_OK, sim.ZRD_BC_Read_Content(record));
  // The number sits at offset 792 and the expiry at offset 872 of the bank record; both are read
  // up to their terminators.
  EXPECT_EQ("6200123456789010", std::string(record + 792));
  EXPECT_EQ("01/29", std::string(record + 872));
}

TEST_F(SimProfileTest, BadValuesKeepTheDefaults) {
  // A file that starts with BM but has no valid header.
  dir_.write("bad.bmp", "BM not really a bitmap");
  const std::string path = dir_.write("bad.conf",
                                      "[reader]\n"
                                      "ports = 1001, many\n"
                                      "[idcard]\n"
                                      "photo = bad.bmp\n"
                                      "id_number = 999999200001010021\n"  // wrong check
                                      "name = " + std::string(64, 'n') + "\n"  // no room for NUL
                                      "[bank]\n"
                                      "number = 6200123456789011\n"  // fails Luhn
                                      "[iso15693]\n"
                                      "uid = 0102030405060708\n"  // not E0
                                      "afi = 256\n");
  // The port is opened and a first record read before the load, so the default photo can be
  // captured for comparison.
  openPort();
  readRecord(1);
  const std::vector<unsigned char> defaultPhoto = photo();
  ASSERT_EQ(KELBO_OK, sim.SIM_LoadProfile(path.c_str()));
  // The ports line with a non-numeric entry is dropped as a whole, so the default port 2401 still
  // opens.
  EXPECT_EQ(KELBO_OK, sim.ZRD_InitComm(2401));
  const std::vector<char> r = readRecord(1);
  EXPECT_EQ("测试样例", textAt(r, 4));
  // The default number is kept. Its check digit 2 follows from the weighted sum 516, and 516 % 11
  // = 10.
  EXPECT_EQ("999999199003070012", textAt(r, 226));
  EXPECT_EQ(defaultPhoto, photo());
  // A UID that does not start with E0 is refused, so the default tag UID stays.
  EXPECT_EQ(std::string("\xE0\x04\x01\x50\x12\x34\x56\x78", 8), activate(3));
  activate(18);
  char record[KELBO_BANK_RECORD_SIZE];
  ASSERT_EQ(KELBO_OK, sim.ZRD_BC_Read_Content(record));
  // 6200123456789011 fails the Luhn check, while the kept 6200000000000005 passes. Doubling every
  // second digit from the right turns the leading 6 into 12, which counts as 3, and 3 + 2 + 5 =
  // 10.
  EXPECT_EQ("6200000000000005", std::string(record + 792));
}

TEST_F(SimProfileTest, UnreadableProfileChangesNothing) {
  openPort();
  // A missing file gives an I/O error, and a null path gives a parameter error.
  EXPECT_EQ(KELBO_ERR_IO, sim.SIM_LoadProfile("/nonexistent/reader-sim.conf"));
  EXPECT_EQ(KELBO_ERR_PARAM, sim.SIM_LoadProfile(nullptr));
  EXPECT_EQ(KELBO_OK, sim.ZRD_Buzzer(3, 1, 1));  // port still open: no reset happened
}

// The documented example lists the default deck: loading it changes nothing.
TEST_F(SimProfileTest, ExampleProfileDescribesTheDefaultDeck) {
  // Gathers state a profile can change into one string. It covers activation answers of five card
  // types, the identity record and photo, all 64 blocks, all tag blocks, tag UID, DSFID, AFI and
  // IC reference, the bank record, the serial number and the two default ports.
  const auto snapshot = [&] {
    std::string all;
    openPort();
    for (int type : {3, 5, 6, 17, 18}) all += activate(type) + "|";
    const std::vector<char> r = readRecord(6);
    all.append(r.begin(), r.end());
    const std::vector<unsigned char> p = photo();
    all.append(p.begin(), p.end());
    const unsigned char keyB[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    unsigned char block[16];
    // Each sector is authenticated with key B at its first block. Key B must therefore be FF in
    // all 16 sectors for every read to pass.
    for (int b = 0; b < 64; ++b) {
      if (b % 4 == 0) {
        EXPECT_EQ(KELBO_OK, sim.ZRD_MIFARE_Authentication(b / 4, nullptr, keyB));
      }
      EXPECT_EQ(KELBO_OK, sim.ZRD_MIFARE_ReadData(b, block, 16));
      all.append(reinterpret_cast<char*>(block), 16);
    }
    unsigned char tag[4 * 28];
    int length = 0;
    // 28 blocks of 4 bytes fill the 112-byte buffer exactly.
    EXPECT_EQ(KELBO_OK, sim.ZRD_ISO15693_ReadMultiBlocks(0, 0, 28, tag, sizeof tag, &length));
    all.append(reinterpret_cast<char*>(tag), length);
    unsigned char info[11] = {};
    int sizes[2] = {};
    // The UID fills info[0] to info[7], and DSFID, AFI and IC reference take bytes 8, 9 and 10.
    EXPECT_EQ(KELBO_OK, sim.ZRD_ISO15693_GetSystemInfo(info, info + 8, info + 9, &sizes[0],
                                                       &sizes[1], info + 10));
    all.append(reinterpret_cast<char*>(info), sizeof info);
    char text[KELBO_BANK_RECORD_SIZE] = {};
    EXPECT_EQ(KELBO_OK, sim.ZRD_BC_Read_Content(text));
    all.append(text, sizeof text);
    // text is reused: the serial number overwrites the bank record already appended, and is then
    // appended up to its NUL.
    EXPECT_EQ(KELBO_OK, sim.ZRD_GetSAMIDToStr(text, &length));
    all += text;
    // Both default ports still open.
    EXPECT_EQ(KELBO_OK, sim.ZRD_InitComm(2401));
    EXPECT_EQ(KELBO_OK, sim.ZRD_InitComm_Path("USB1"));
    return all;
  };
  const std::string defaults = snapshot();
  ASSERT_EQ(KELBO_OK, sim.SIM_LoadProfile(PELLAVOX_SOURCE_DIR "/sim/reader-sim.conf.example"));
  EXPECT_EQ(defaults, snapshot());
}

// An answer of 64 bytes, the smallest buffer a caller passes, is the longest
// a profile can give: it lands whole in a heap buffer of exactly that size.
TEST_F(SimProfileTest, LongestActivationAnswerFitsTheCallersBuffer) {
  std::string ats64, ats65;
  for (int i = 0; i < 64; ++i) ats64 += "A5";
  ats65 = ats64 + "A5";
  // The second contactless_ats line, at 65 bytes, comes after the first. It is too long, so it is
  // refused and the 64-byte value remains.
  const std::string path = dir_.write("ats.conf", "[cpu]\ncontactless_ats = " + ats64 +
                                                      "\ncontactless_ats = " + ats65 + "\n");
  ASSERT_EQ(KELBO_OK, sim.SIM_LoadProfile(path.c_str()));
  openPort();
  std::vector<unsigned char> answer(KELBO_ACTIVATE_BUFFER_MIN);
  int length = 0;
  ASSERT_EQ(KELBO_OK, sim.ZRD_ActivateCard(17, answer.data(), &length));
  EXPECT_EQ(64, length);  // the 65-byte answer was refused
  // Comparing the whole buffer with 64 bytes also pins the smallest activation buffer at 64 bytes.
  EXPECT_EQ(std::vector<unsigned char>(64, 0xA5), answer);
}

// The profile beside the library file is read when the library is loaded:
// a copy of the library in a directory of its own, with a profile there.
TEST_F(SimProfileTest, ProfileBesideTheLibraryIsReadAtLoad) {
  // The profile is written into the temporary directory. The library copy beside it takes the file
  // name from platform::vendorLibraryFileName().
  const fs::path copy = fs::path(dir_.write("reader-sim.conf", "[reader]\nports = 4321\n"))
                            .parent_path() / platform::vendorLibraryFileName();
  fs::copy_file(KELBO_SIM_PATH, copy);
  unsigned long code = 0;
  platform::LibraryHandle library = platform::loadLibrary(copy.string(), code);
  // On failure the platform's load error text is printed.
  ASSERT_NE(nullptr, library) << platform::lastLoadErrorText();
  const auto initComm =
      reinterpret_cast<ZRD_InitComm_Fn>(platform::findSymbol(library, "ZRD_InitComm"));
  const auto reset = reinterpret_cast<decltype(&SIM_Reset)>(platform::findSymbol(library, "SIM_Reset"));
  ASSERT_TRUE(initComm != nullptr && reset != nullptr);
  // The copy read the profile beside it when it was loaded, so only 4321 opens.
  EXPECT_EQ(KELBO_ERR_PORT_UNKNOWN, initComm(1001));
  EXPECT_EQ(KELBO_OK, initComm(4321));
  EXPECT_EQ(KELBO_OK, reset());  // and read again by a reset
  // The reset read the profile beside the library again, so 1001 stays unknown.
  EXPECT_EQ(KELBO_ERR_PORT_UNKNOWN, initComm(1001));
  platform::freeLibrary(library);
  // The two loaded copies keep separate state: ports set in the copy do not reach sim.
  EXPECT_EQ(KELBO_OK, sim.ZRD_InitComm(1001));  // the test's own copy is untouched
}

}  // namespace
