// The contactless CPU card's command processor, through ZRD_ISO14443_TransApdu.
#include <vector>

#include "sim_api.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Builds a SELECT by name: CLA 00, INS A4, P1 04, P2 00, Lc = name length, the name, then Le 00.
// For "2PAY.SYS.DDF01" (14 bytes) that is 5 + 14 + 1 = 20 bytes with Lc 0x0E, the length later
// tests pass in directly.
Bytes selectByName(const std::string& name) {
  Bytes c(5 + name.size() + 1, 0x00);  // Le 00 at the end
  c[1] = 0xA4;
  c[2] = 0x04;
  c[4] = static_cast<unsigned char>(name.size());
  for (size_t i = 0; i < name.size(); ++i) c[5 + i] = static_cast<unsigned char>(name[i]);
  return c;
}

const std::string kDemoAid("\xF0PLVXDEMO");

// Before each test the port is opened and card type 17 activated, with its activation answer kept
// in atr_.
class SimApduTest : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    openPort();
    atr_ = activate(17);
  }

  // The card's answer, status word included.
  Bytes exchange(const Bytes& command) {
    // Sized to the library's largest answer; length starts at -1, so a call that never sets it
    // fails the check below.
    std::vector<unsigned char> response(KELBO_APDU_RESPONSE_SIZE);
    int length = -1;
    EXPECT_EQ(KELBO_OK, sim.ZRD_ISO14443_TransApdu(17, command.data(),
                                                   static_cast<int>(command.size()),
                                                   response.data(), &length));
    EXPECT_GE(length, 2);
    EXPECT_LE(length, KELBO_APDU_RESPONSE_SIZE);
    // A negative length is clamped to 0 before it is converted for resize.
    response.resize(length < 0 ? 0 : length);
    return response;
  }

  // Joins the last two bytes into the status word, so an answer ending 90 00 gives 0x9000; an
  // answer shorter than two bytes gives 0, which matches no expected status.
  static unsigned sw(const Bytes& r) { return r.size() < 2 ? 0 : r[r.size() - 2] << 8 | r.back(); }

  std::string atr_;
};

TEST_F(SimApduTest, ActivationAnswers) {
  // The first byte of the activation answer must equal the answer's total length.
  EXPECT_EQ(static_cast<size_t>(static_cast<unsigned char>(atr_[0])), atr_.size());  // ATS: TL
  const std::string atr = activate(6);
  ASSERT_GE(atr.size(), 4u);
  EXPECT_EQ(std::string("\x3B\x6C\x00\x00", 4), atr.substr(0, 4));
  // The T0 byte announces 12 historical bytes, so the contact answer is 4 + 12 = 16 bytes.
  EXPECT_EQ(4u + 12u, atr.size());  // T0 announces 12 historical bytes
}

TEST_F(SimApduTest, StatusWords) {
  const struct {
    const char* what;
    Bytes command;
    unsigned sw;
  } cases[] = {
      // Card just activated: nothing selected yet.
      {"read binary before select", {0x00, 0xB0, 0x00, 0x00, 0x00}, 0x6986},
      {"select PSE", selectByName("1PAY.SYS.DDF01"), 0x9000},
      {"select PPSE", selectByName("2PAY.SYS.DDF01"), 0x9000},
      {"select demo", selectByName(kDemoAid), 0x9000},
      {"unknown AID", selectByName("\xA0\x00\x00\x00\x99\x99"), 0x6A82},
      {"select without data", {0x00, 0xA4, 0x04, 0x00}, 0x6700},
      {"Lc longer than data", {0x00, 0xA4, 0x04, 0x00, 0x05, 0x01, 0x02}, 0x6700},
      {"challenge 8", {0x00, 0x84, 0x00, 0x00, 0x08}, 0x9000},
      {"challenge without Le", {0x00, 0x84, 0x00, 0x00}, 0x6700},
      {"challenge 7", {0x00, 0x84, 0x00, 0x00, 0x07}, 0x6700},
      {"unknown INS", {0x00, 0xCA, 0x9F, 0x36, 0x00}, 0x6D00},
      {"unknown CLA", {0x90, 0xA4, 0x04, 0x00, 0x01, 0x01}, 0x6E00},
      {"three bytes", {0x00, 0xA4, 0x04}, 0x6700},
      {"empty", {}, 0x6700},
  };
  // All cases run in order on the same card, so state carries over; the read before any select
  // must stay first to see nothing selected.
  for (const auto& c : cases) EXPECT_EQ(c.sw, sw(exchange(c.command))) << c.what;
}

TEST_F(SimApduTest, PaymentDirectoryListsTheDemoApplication) {
  const Bytes r = exchange(selectByName("2PAY.SYS.DDF01"));
  ASSERT_EQ(0x9000u, sw(r));
  // The status word is cut off so only the FCI is searched.
  const std::string fci(r.begin(), r.end() - 2);
  EXPECT_EQ(0x6F, r[0]);
  // The second byte is the FCI length and covers everything after the first two bytes.
  EXPECT_EQ(fci.size() - 2, static_cast<size_t>(r[1]));  // FCI length covers the rest
  EXPECT_NE(std::string::npos, fci.find("2PAY.SYS.DDF01"));
  // The demo AID must appear right after the bytes 4F 09 inside the directory's FCI.
  EXPECT_NE(std::string::npos, fci.find(std::string("\x4F\x09") + kDemoAid));
}

TEST_F(SimApduTest, GetChallengeAnswersFreshBytes) {
  const Bytes first = exchange({0x00, 0x84, 0x00, 0x00, 0x08});
  const Bytes second = exchange({0x00, 0x84, 0x00, 0x00, 0x08});
  // Eight random bytes plus the two status bytes.
  ASSERT_EQ(10u, first.size());
  EXPECT_NE(first, second);  // two equal 8-byte draws: 1 in 2^64
  EXPECT_EQ(6u, exchange({0x00, 0x84, 0x00, 0x00, 0x04}).size());
}

TEST_F(SimApduTest, ReadBinaryOnTheDemoFile) {
  ASSERT_EQ(0x9000u, sw(exchange(selectByName(kDemoAid))));
  const std::string contents = "PELLAVOX DEMO CARD NO.0000000001";
  Bytes r = exchange({0x00, 0xB0, 0x00, 0x00, 0x00});
  // Le 00 returns the whole 32-byte file followed by 90 00.
  EXPECT_EQ(contents + "\x90" + std::string(1, '\0'), std::string(r.begin(), r.end()));
  // "PELLAVOX " is 9 bytes long, so 4 bytes from offset 9 are "DEMO".
  r = exchange({0x00, 0xB0, 0x95, 0x09, 0x04});  // short file id 0x15, offset 9
  EXPECT_EQ(std::string("DEMO\x90", 5) + std::string(1, '\0'), std::string(r.begin(), r.end()));
  // The file is 32 bytes, so offset 0x1E (30) leaves only 2 of the 4 bytes asked for.
  EXPECT_EQ(0x6282u, sw(exchange({0x00, 0xB0, 0x00, 0x1E, 0x04})));  // 2 of 4 bytes left
  // Offset 0x40 (64) lies past the end of the 32-byte file.
  EXPECT_EQ(0x6B00u, sw(exchange({0x00, 0xB0, 0x00, 0x40, 0x04})));  // beyond the file
  EXPECT_EQ(0x6A82u, sw(exchange({0x00, 0xB0, 0x81, 0x00, 0x04})));  // no such short id
  EXPECT_EQ(0x6700u, sw(exchange({0x00, 0xB0, 0x00, 0x00})));        // no Le
}

TEST_F(SimApduTest, ExchangeNeedsTheActivatedContactlessCard) {
  const Bytes command = selectByName("2PAY.SYS.DDF01");
  unsigned char response[KELBO_APDU_RESPONSE_SIZE];
  int length = 0;
  // Type 6 is not the contactless card, and each null pointer below is refused before any
  // exchange.
  EXPECT_EQ(KELBO_ERR_PARAM, sim.ZRD_ISO14443_TransApdu(6, command.data(), 20, response, &length));
  EXPECT_EQ(KELBO_ERR_PARAM, sim.ZRD_ISO14443_TransApdu(17, nullptr, 20, response, &length));
  EXPECT_EQ(KELBO_ERR_PARAM, sim.ZRD_ISO14443_TransApdu(17, command.data(), 20, nullptr, &length));
  // After a reset and a reopened port, no card is activated yet, so the exchange is refused for
  // state rather than arguments.
  ASSERT_EQ(KELBO_OK, sim.SIM_Reset());
  openPort();
  EXPECT_EQ(KELBO_ERR_NOT_ACTIVATED,
            sim.ZRD_ISO14443_TransApdu(17, command.data(), 20, response, &length));
}

TEST_F(SimApduTest, ContactCardAnswersThroughTransCommand) {
  activate(6);
  const Bytes command = selectByName("1PAY.SYS.DDF01");
  unsigned char response[64];
  int length = 0;
  ASSERT_EQ(KELBO_OK, sim.ZRD_TransCommand(command.data(), static_cast<int>(command.size()),
                                           response, sizeof response, &length));
  ASSERT_GE(length, 2);
  EXPECT_EQ(0x90, response[length - 2]);
  // The 4-byte capacity cannot hold the answer, so the call refuses it instead of truncating.
  EXPECT_EQ(KELBO_ERR_PARAM, sim.ZRD_TransCommand(command.data(),
                                                  static_cast<int>(command.size()), response,
                                                  4, &length));  // answer would not fit
}

}  // namespace
