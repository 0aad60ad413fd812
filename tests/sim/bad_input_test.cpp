// Every entry point is exported, and bad arguments give KELBO_ERR_PARAM, never
// a crash, whatever state the reader is in.
#include <functional>
#include <vector>

#include "sim_api.h"

namespace {

// SIM_ENTRY_POINTS and SIM_CONTROLS call the given macro once per name, so every function pointer
// in the table is checked and its name printed when unbound.
TEST(SimExportsTest, EveryEntryPointAndControlIsBound) {
  const SimApi& sim = simApi();
#define SIM_EXPECT_BOUND(name) EXPECT_TRUE(sim.name != nullptr) << #name;
  SIM_ENTRY_POINTS(SIM_EXPECT_BOUND)
  SIM_CONTROLS(SIM_EXPECT_BOUND)
#undef SIM_EXPECT_BOUND
}

class SimBadInputTest : public SimTest {
 protected:
  // Port open, every card activated and M1 sector 1 authenticated: only the
  // argument can be wrong.
  void SetUp() override {
    SimTest::SetUp();
    openPort();
    for (int type : {3, 5, 6, 17, 18}) activate(type);
    const unsigned char key[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    ASSERT_EQ(KELBO_OK, sim.ZRD_MIFARE_Authentication(1, key, nullptr));
    ASSERT_EQ(KELBO_OK, sim.ZRD_Authenticate());
    ASSERT_EQ(KELBO_OK, sim.ZRD_ReadContent(6));
  }
};

// Every case changes one argument from a call that would otherwise be accepted in this state.
TEST_F(SimBadInputTest, BadArgumentsAreRefused) {
  unsigned char buf[KELBO_APDU_RESPONSE_SIZE] = {};
  char text[KELBO_IDCARD_RECORD_SIZE] = {};
  int n = 0;
  unsigned char b1 = 0;
  const unsigned char key[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  const unsigned char access[4] = {0xFF, 0x07, 0x80, 0x69};
  const unsigned char apdu[5] = {0x00, 0x84, 0x00, 0x00, 0x08};
  // Lambdas capture the local buffers by reference, so each case runs against the same buffers
  // when it is called.
  const struct {
    const char* what;
    std::function<int()> call;
  } cases[] = {
      {"InitComm -1", [&] { return sim.ZRD_InitComm(-1); }},
      {"InitComm_Path null", [&] { return sim.ZRD_InitComm_Path(nullptr); }},
      {"GetSAMID null", [&] { return sim.ZRD_GetSAMID(nullptr, 64, &n); }},
      {"GetSAMID negative", [&] { return sim.ZRD_GetSAMID(buf, -1, &n); }},
      {"GetSAMIDToStr null text", [&] { return sim.ZRD_GetSAMIDToStr(nullptr, &n); }},
      {"GetSAMIDToStr null value", [&] { return sim.ZRD_GetSAMIDToStr(text, nullptr); }},
      {"ReadContent 0", [&] { return sim.ZRD_ReadContent(0); }},
      {"ReadContentPath null", [&] { return sim.ZRD_ReadContentPath(nullptr, 1); }},
      {"SetIDCardInfo 9", [&] { return sim.ZRD_SetIDCardInfo(9); }},
      {"DecodeIDCardInfo null", [&] { return sim.ZRD_DecodeIDCardInfo(nullptr, 2); }},
      {"DecodeIDCardPhoto null", [&] { return sim.ZRD_DecodeIDCardPhoto(nullptr, 1); }},
      {"StringConverter null", [&] { return sim.ZRD_StringConverter(nullptr, text, 9, 0); }},
      {"StringConverter small", [&] { return sim.ZRD_StringConverter("abc", text, 3, 0); }},
      {"StringConverter direction", [&] { return sim.ZRD_StringConverter("a", text, 9, 2); }},
      {"ActivateCard type 4", [&] { return sim.ZRD_ActivateCard(4, buf, &n); }},
      {"ActivateCard null answer", [&] { return sim.ZRD_ActivateCard(5, nullptr, &n); }},
      {"ActivateCard null length", [&] { return sim.ZRD_ActivateCard(5, buf, nullptr); }},
      {"TransApdu negative", [&] { return sim.ZRD_ISO14443_TransApdu(17, apdu, -1, buf, &n); }},
      {"TransApdu null length", [&] { return sim.ZRD_ISO14443_TransApdu(17, apdu, 5, buf, nullptr); }},
      {"TransCommand null", [&] { return sim.ZRD_TransCommand(nullptr, 5, buf, 64, &n); }},
      {"15693 read flags", [&] { return sim.ZRD_ISO15693_ReadSingleBlock(4, 0, buf, 4, &n); }},
      {"15693 read capacity", [&] { return sim.ZRD_ISO15693_ReadSingleBlock(0, 0, buf, -1, &n); }},
      {"15693 multi count 0", [&] { return sim.ZRD_ISO15693_ReadMultiBlocks(0, 0, 0, buf, 64, &n); }},
      {"15693 multi null", [&] { return sim.ZRD_ISO15693_WriteMultipleBlocks(0, 1, nullptr, 4); }},
      {"15693 sec status", [&] { return sim.ZRD_ISO15693_GetBlockSecStatus(27, 2, buf, 8, &n); }},
      {"15693 info null", [&] { return sim.ZRD_ISO15693_GetSystemInfo(buf, &b1, &b1, &n, &n, nullptr); }},
      {"15693 lock range", [&] { return sim.ZRD_ISO15693_LockMultipleBlocks(-1, 1); }},
      {"15693 DSFID 256", [&] { return sim.ZRD_ISO15693_WriteDSFID(256); }},
      {"15693 inventory null", [&] { return sim.ZRD_ISO15693_Inventory(buf, 8, nullptr); }},
      {"M1 trailer sector", [&] { return sim.ZRD_MIFARE_WriteSectorTrailer(16, key, access, key); }},
      {"M1 trailer null", [&] { return sim.ZRD_MIFARE_WriteSectorTrailer(1, key, nullptr, key); }},
      {"M1 decrement negative", [&] { return sim.ZRD_MIFARE_DecrementValue(5, -1); }},
      {"bank null", [&] { return sim.ZRD_BC_Read_Content(nullptr); }},
      {"antenna 2", [&] { return sim.ZRD_SetAntPower(2); }},
      {"buzzer -1", [&] { return sim.ZRD_Buzzer(3, -1, 1); }},
  };
  // Each case must return KELBO_ERR_PARAM; its name is printed when it does not.
  for (const auto& c : cases) EXPECT_EQ(KELBO_ERR_PARAM, c.call()) << c.what;
}

// Outputs in heap buffers of exactly the callers' sizes, which the address
// sanitizer watches.
TEST_F(SimBadInputTest, AnswersFitTheCallersBuffers) {
  for (int type : {3, 5, 6, 17, 18}) {
    // A heap buffer of exactly the minimum size, so a write one byte past it lands outside the
    // allocation, where the sanitizer sees it.
    std::vector<unsigned char> answer(KELBO_ACTIVATE_BUFFER_MIN);
    int length = -1;
    ASSERT_EQ(KELBO_OK, sim.ZRD_ActivateCard(type, answer.data(), &length));
    EXPECT_GT(length, 0);
    // The reported length must fit inside the buffer that was passed.
    EXPECT_LE(length, KELBO_ACTIVATE_BUFFER_MIN);
  }
  // The same exact-size check for the text, record, photo and bank outputs, each against its own
  // size constant.
  std::vector<char> samid(KELBO_SAMID_TEXT_SIZE);
  int value = 0;
  EXPECT_EQ(KELBO_OK, sim.ZRD_GetSAMIDToStr(samid.data(), &value));
  std::vector<char> record(KELBO_IDCARD_RECORD_SIZE);
  EXPECT_EQ(KELBO_OK, sim.ZRD_DecodeIDCardInfo(record.data(), 2));
  std::vector<unsigned char> photo(KELBO_IDCARD_PHOTO_SIZE);
  EXPECT_EQ(KELBO_OK, sim.ZRD_DecodeIDCardPhoto(photo.data(), 1));
  std::vector<char> bank(KELBO_BANK_RECORD_SIZE);
  EXPECT_EQ(KELBO_OK, sim.ZRD_BC_Read_Content(bank.data()));
}

}  // namespace
