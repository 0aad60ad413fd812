// Two clients at once: one action's sequence of library calls is never
// interleaved with another's (the simulator's call log shows the order), and
// the actions that do not call the library never wait for the reader lock.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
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

// The reader lock held elsewhere (a long action, the stop) does not hold up
// the actions that answer without the library.
TEST_F(ReaderLock, ActionsWithoutTheLibraryNeverTakeIt) {
  const char* const requests[] = {
      R"({"_act":"cpuPowerOff"})",     R"({"_act":"cpuApdu","apdu":"00A4"})",
      R"({"_act":"magRead"})",         R"({"_act":"magWrite"})",
      R"({"_act":"cardM1BatchRead"})", R"({"_act":"cardM1Restore","addr":1})",
      R"({"_act":"cardM1Transfer"})",  R"({"_act":"card44PowerOn","type":"4442"})",
      R"({"_act":"card44Read"})",      R"({"_act":"card15693Lock","addr":1})",
      R"({"_act":"card15693LockAFI"})", R"({"_act":"card15693WriteDSFID"})",
      R"({"_act":"version"})",         R"({"_act":"readSci"})",
      R"({"_act":"voice"})",           R"({"_act":"getCapabilities"})",
  };
  std::unique_lock<Mutex> held(processor.readerMutex());
  auto answered = std::async(std::launch::async, [&] {
    std::vector<std::string> replies;
    for (const char* request : requests) replies.push_back(processor.processMessage(request));
    return replies;
  });
  const bool inTime = answered.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  held.unlock();  // lets a waiting action finish either way
  EXPECT_TRUE(inTime);
  for (const std::string& reply : answered.get()) {
    EXPECT_EQ(cardtest::parseReply(reply)["code"], 0) << reply;
  }
}

}  // namespace
