// Two clients at once: one action's sequence of library calls is never
// interleaved with another's (the simulator's call log shows the order).
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "reader_fixture.h"

namespace {

using cardtest::ReaderFixture;

struct LoggedCall {
  std::string thread;
  std::string entry;
};

std::vector<LoggedCall> parseLog(const std::string& log) {
  std::vector<LoggedCall> calls;
  std::istringstream in(log);
  LoggedCall c;
  while (in >> c.thread >> c.entry) calls.push_back(c);
  return calls;
}

class ReaderLock : public ReaderFixture {};

TEST_F(ReaderLock, TwoClientsNeverInterleaveOneActionsCalls) {
  openPort();
  ASSERT_EQ(sim.setCallDelay(1), 0);  // widen every window
  constexpr int kRounds = 15;
  // Client A reads identity cards (4 calls each), client B bank cards (2 calls
  // each) and M1 blocks (authenticate happens once, then 1 call each).
  std::thread a([&] {
    for (int i = 0; i < kRounds; ++i) message("A", R"({"_act":"readIDCard"})");
  });
  std::thread b([&] {
    for (int i = 0; i < kRounds; ++i) {
      message("B", R"({"_act":"readBankNO"})");
      message("B", R"({"_act":"version"})");  // no library, no lock
    }
  });
  a.join();
  b.join();
  sim.setCallDelay(0);

  for (const auto& reply : sent) {
    EXPECT_EQ(cardtest::parseReply(reply.second)["code"], 0) << reply.second;
  }
  const std::vector<LoggedCall> calls = parseLog(sim.callLog());
  const std::vector<std::string> idSequence = {"ZRD_Authenticate", "ZRD_ReadContent",
                                               "ZRD_DecodeIDCardInfo", "ZRD_DecodeIDCardPhoto"};
  const std::vector<std::string> bankSequence = {"ZRD_ActivateCard", "ZRD_BC_Read_Content"};
  int idReads = 0, bankReads = 0;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const std::vector<std::string>* sequence = nullptr;
    if (calls[i].entry == idSequence[0]) sequence = &idSequence, ++idReads;
    if (calls[i].entry == bankSequence[0]) sequence = &bankSequence, ++bankReads;
    if (sequence == nullptr) continue;
    ASSERT_LE(i + sequence->size(), calls.size());
    for (std::size_t k = 0; k < sequence->size(); ++k) {
      EXPECT_EQ(calls[i + k].entry, (*sequence)[k]) << "call " << i + k;
      EXPECT_EQ(calls[i + k].thread, calls[i].thread) << "call " << i + k;
    }
    i += sequence->size() - 1;
  }
  EXPECT_EQ(idReads, kRounds);
  EXPECT_EQ(bankReads, kRounds);
}

}  // namespace
