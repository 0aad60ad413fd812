// The test control interface: forced statuses, call counts, the call log,
// card removal, call delay, and the lock under concurrent callers.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "sim_api.h"

namespace {

using SimControlTest = SimTest;

std::string callLog(const SimApi& sim) {
  const int length = sim.SIM_CallLog(nullptr, 0);
  std::string log(length + 1, '\0');
  EXPECT_EQ(length, sim.SIM_CallLog(&log[0], length + 1));
  log.resize(length);
  return log;
}

TEST_F(SimControlTest, ForcedStatusReplacesTheCallUntilCleared) {
  ASSERT_EQ(KELBO_OK, sim.SIM_ForceStatus("ZRD_InitComm", -77));
  EXPECT_EQ(-77, sim.ZRD_InitComm(1001));
  EXPECT_EQ(KELBO_ERR_PORT_CLOSED, sim.ZRD_Buzzer(3, 1, 1));  // the port did not open
  ASSERT_EQ(KELBO_OK, sim.SIM_ClearForcedStatuses());
  openPort();

  // Forcing 0 makes a call succeed without doing anything.
  ASSERT_EQ(KELBO_OK, sim.SIM_ForceStatus("ZRD_ReadContent", 0));
  EXPECT_EQ(KELBO_OK, sim.ZRD_ReadContent(1));
  char record[KELBO_IDCARD_RECORD_SIZE];
  EXPECT_EQ(KELBO_ERR_NOT_ACTIVATED, sim.ZRD_DecodeIDCardInfo(record, 2));

  EXPECT_EQ(KELBO_ERR_PARAM, sim.SIM_ForceStatus("ZRD_Nonexistent", 1));
  EXPECT_EQ(KELBO_ERR_PARAM, sim.SIM_ForceStatus(nullptr, 1));
  ASSERT_EQ(KELBO_OK, sim.SIM_ForceStatus("ZRD_Buzzer", -5));
  ASSERT_EQ(KELBO_OK, sim.SIM_Reset());  // a reset clears them too
  openPort();
  EXPECT_EQ(KELBO_OK, sim.ZRD_Buzzer(3, 1, 1));
}

TEST_F(SimControlTest, CallsAreCountedAndLoggedInOrder) {
  openPort();
  std::thread other([&] {
    sim.ZRD_Buzzer(3, 1, 1);
    sim.ZRD_Buzzer(-1, 1, 1);  // failed calls count too
  });
  other.join();
  ASSERT_EQ(KELBO_OK, sim.SIM_ForceStatus("ZRD_CloseComm", -3));
  sim.ZRD_CloseComm();
  sim.SIM_CallCount("ZRD_Buzzer");  // control calls are neither counted nor logged

  EXPECT_EQ(2, sim.SIM_CallCount("ZRD_Buzzer"));
  EXPECT_EQ(1, sim.SIM_CallCount("ZRD_CloseComm"));
  EXPECT_EQ(0, sim.SIM_CallCount("ZRD_Authenticate"));
  EXPECT_EQ(KELBO_ERR_PARAM, sim.SIM_CallCount("Buzzer"));
  const std::string expected = "1 ZRD_InitComm\n2 ZRD_Buzzer\n2 ZRD_Buzzer\n1 ZRD_CloseComm\n";
  EXPECT_EQ(expected, callLog(sim));

  char head[5];
  EXPECT_EQ(static_cast<int>(expected.size()), sim.SIM_CallLog(head, sizeof head));
  EXPECT_EQ("1 ZR", std::string(head));

  ASSERT_EQ(KELBO_OK, sim.SIM_Reset());
  EXPECT_EQ(0, sim.SIM_CallCount("ZRD_Buzzer"));
  EXPECT_EQ("", callLog(sim));
}

TEST_F(SimControlTest, RemovedCardsAreNotFound) {
  openPort();
  const struct {
    int card;
    int cardType;  // 0: the identity card, found by ZRD_Authenticate
  } cases[] = {{SIM_CARD_IDCARD, 0},           {SIM_CARD_M1, 5},
               {SIM_CARD_CPU_CONTACT, 6},      {SIM_CARD_CPU_CONTACTLESS, 17},
               {SIM_CARD_ISO15693, 3},         {SIM_CARD_BANK, 18}};
  unsigned char answer[KELBO_ACTIVATE_BUFFER_MIN];
  int length = 0;
  const auto find = [&](int cardType) {
    return cardType == 0 ? sim.ZRD_Authenticate() : sim.ZRD_ActivateCard(cardType, answer, &length);
  };
  for (const auto& c : cases) {
    ASSERT_EQ(KELBO_OK, sim.SIM_SetCardPresent(c.card, 0));
    EXPECT_EQ(KELBO_ERR_NO_CARD, find(c.cardType)) << c.card;
    ASSERT_EQ(KELBO_OK, sim.SIM_SetCardPresent(c.card, 1));
    EXPECT_EQ(KELBO_OK, find(c.cardType)) << c.card;
  }
  EXPECT_EQ(KELBO_ERR_PARAM, sim.SIM_SetCardPresent(7, 0));
  EXPECT_EQ(KELBO_ERR_PARAM, sim.SIM_SetCardPresent(SIM_CARD_M1, 2));

  // Lifting a card ends its session: put back, it must be activated again.
  unsigned char key[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  ASSERT_EQ(KELBO_OK, sim.ZRD_ActivateCard(5, answer, &length));
  ASSERT_EQ(KELBO_OK, sim.SIM_SetCardPresent(SIM_CARD_M1, 0));
  ASSERT_EQ(KELBO_OK, sim.SIM_SetCardPresent(SIM_CARD_M1, 1));
  EXPECT_EQ(KELBO_ERR_NOT_ACTIVATED, sim.ZRD_MIFARE_Authentication(0, key, nullptr));
}

TEST_F(SimControlTest, CallDelayHoldsEveryCall) {
  EXPECT_EQ(KELBO_ERR_PARAM, sim.SIM_SetCallDelay(-1));
  ASSERT_EQ(KELBO_OK, sim.SIM_SetCallDelay(30));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(KELBO_OK, sim.ZRD_CloseComm());
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
}

TEST_F(SimControlTest, ConcurrentCallersAreSerialised) {
  openPort();
  constexpr int kThreads = 4, kCalls = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const unsigned char key[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
      unsigned char buffer[KELBO_ACTIVATE_BUFFER_MIN];
      int length = 0;
      for (int i = 0; i < kCalls; ++i) {
        if (t % 2 == 0) {
          sim.ZRD_ActivateCard(5, buffer, &length);
          sim.ZRD_MIFARE_Authentication(static_cast<unsigned char>(i % 16), key, nullptr);
        } else {
          sim.ZRD_ISO15693_WriteAFI(i % 256);
          sim.ZRD_ISO15693_ReadSingleBlock(0, i % 28, buffer, 4, &length);
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(kThreads / 2 * kCalls, sim.SIM_CallCount("ZRD_ActivateCard"));
  EXPECT_EQ(kThreads / 2 * kCalls, sim.SIM_CallCount("ZRD_ISO15693_ReadSingleBlock"));
  const std::string log = callLog(sim);
  EXPECT_EQ(1 + 4 * kThreads / 2 * kCalls, std::count(log.begin(), log.end(), '\n'));
}

// The gateway loads and unloads the library again and again (so do these
// tests): a thread-local of an unloaded library leaves a dead slot in every
// thread, which the leak checker of the sanitizer build crashes on at exit.
// The call log's thread numbers therefore live in the reader state; this
// keeps any thread-local from coming back (ELF builds; other formats skip).
TEST(SimLibraryFileTest, HasNoThreadLocalStorage) {
  std::ifstream in(KELBO_SIM_PATH, std::ios::binary);
  const std::vector<unsigned char> file((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
  if (file.size() < 64 || file[0] != 0x7F || file[1] != 'E' || file[4] != 2 || file[5] != 1) {
    GTEST_SKIP() << "not a 64-bit little-endian ELF file";
  }
  auto le = [&](std::size_t at, int bytes) {
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | file.at(at + i);
    return v;
  };
  const std::uint64_t tableAt = le(0x20, 8), entrySize = le(0x36, 2), entries = le(0x38, 2);
  constexpr std::uint64_t kPtTls = 7;
  for (std::uint64_t i = 0; i < entries; ++i) {
    EXPECT_NE(kPtTls, le(tableAt + i * entrySize, 4)) << "program header " << i;
  }
}

}  // namespace
