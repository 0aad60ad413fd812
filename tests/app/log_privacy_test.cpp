// What the log keeps of a card holder and of a client's text, through the
// real gateway at log_level = DEBUG (every request and reply logged): the
// page gets the card's data whole, the log only masked forms; the log stays
// valid UTF-8 whatever bytes a client sends.
#include <gtest/gtest.h>

#include <string>

#include "support/process_harness.h"
#include "support/page_client.h"
#include "support/ws_client.h"
#include "text/utf8.h"

namespace {

using testsupport::RunningGateway;
using testsupport::WsClient;
using testsupport::has;

// The simulated reader's default cards.
const char kIdNumber[] = "999999199003070012";
const char kBirth[] = "19900307";
const char kName[] = "测试样例";
const char kBankNumber[] = "6200000000000005";

std::string call(WsClient& page, const std::string& request) {
  std::string reply;
  EXPECT_TRUE(page.sendText(request)) << request;
  EXPECT_TRUE(page.receiveText(reply)) << "no reply to " << request;
  return reply;
}

// A piece of the reply's photo past the BMP header that any photo has,
// within what a cut line would keep.
std::string photoPiece(const std::string& reply) {
  const std::string::size_type at = reply.find("\"photoBase64\":\"");
  return at == std::string::npos ? "" : reply.substr(at + 15 + 1000, 64);
}

bool isUtf8(const std::string& text) {
  for (std::size_t at = 0, broken = 0; at < text.size();) {
    const std::size_t length = utf8SequenceLength(text, at, broken);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

TEST(LogPrivacy, TheLogMasksCardHoldersDataAndEscapesWhatIsNotText) {
  RunningGateway gateway("[logging]\nlog_level = DEBUG\n");
  ASSERT_TRUE(gateway.listening()) << gateway.process().output();
  WsClient page;
  std::string welcome;
  ASSERT_TRUE(page.open(gateway.port()) && page.receiveText(welcome));
  ASSERT_TRUE(has(call(page, R"({"_act":"openPort"})"), "\"code\":0"));

  const std::string idCard = call(page, R"({"_act":"readIDCard"})");
  EXPECT_TRUE(has(idCard, std::string("\"idNumber\":\"") + kIdNumber + "\"")) << idCard.substr(0, 500);
  EXPECT_TRUE(has(idCard, std::string("\"name\":\"") + kName + "\""));
  const std::string photo = photoPiece(idCard);
  ASSERT_EQ(photo.size(), 64u) << idCard.substr(0, 500);
  const std::string bankCard = call(page, R"({"_act":"readBankNO"})");
  EXPECT_TRUE(has(bankCard, std::string("\"bankNumber\":\"") + kBankNumber + "\"")) << bankCard;
  // A client's bytes that are not UTF-8, and a direction override that would
  // show the rest of its line reversed.
  call(page, "{\"_act\":\"beep\",\"note\":\"\xff\xc0\xaf\xed\xa0\x80 \xe2\x80\xaetxt.exe\"}");
  EXPECT_EQ(gateway.stop(), 0);

  for (const std::string& log : {gateway.directory().logText(), gateway.process().output()}) {
    EXPECT_TRUE(has(log, R"("name":"<4 chars>")")) << log;
    EXPECT_TRUE(has(log, R"("idNumber":"999999********0012")"));
    EXPECT_TRUE(has(log, R"("photoBase64":"<38864 bytes>")"));
    EXPECT_TRUE(has(log, R"("bankNumber":"620000******0005","validThru":"***")"));
    for (const std::string& secret : {std::string(kIdNumber), std::string(kBirth),
                                      std::string(kName), std::string(kBankNumber), photo})
      EXPECT_FALSE(has(log, secret)) << secret;

    EXPECT_TRUE(has(log, R"("note":"\xff\xc0\xaf\xed\xa0\x80 \u202etxt.exe")")) << log;
    EXPECT_TRUE(isUtf8(log));
    EXPECT_FALSE(has(log, "\xe2\x80\xae"));
  }
}

}  // namespace
