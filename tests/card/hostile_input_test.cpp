// Hostile request values against every action, with the reader in a state
// where the deep paths run: every reply (the 500 one included) must be valid
// JSON and valid UTF-8.
#include <gtest/gtest.h>

#include <string>

#include "hostile_values.h"
#include "reader_fixture.h"

namespace {

using cardtest::ReaderFixture;
using nlohmann::json;
using cardtest::kActions;
using cardtest::kValues;

class HostileInput : public ReaderFixture {};

TEST_F(HostileInput, EveryReplyStaysValid) {
  openPort();
  ASSERT_EQ(act("mcardPowerOn")["code"], 0);
  authenticateSector(4);
  std::size_t requests = 0;
  for (const char* action : kActions) {
    for (const char* value : kValues) {
      message("hostile", cardtest::hostileRequest(action, value));
      ++requests;
    }
    // And the same action without any field.
    message("hostile", std::string("{\"_act\":\"") + action + "\"}");
    ++requests;
  }
  // Hostile action names and tags.
  for (const char* value : kValues) {
    message("hostile", std::string("{\"_act\":") + value + ",\"_tflag\":" + value + "}");
    ++requests;
  }
  ASSERT_EQ(sent.size(), requests);
  for (const auto& reply : sent) {
    json j = cardtest::parseReply(reply.second);
    EXPECT_TRUE(j.is_object()) << reply.second;
    EXPECT_TRUE(j.contains("code")) << reply.second;
  }
}

// The echoes keep what they can: a number text stays a number (quoted or
// not), a broken number or any other text becomes a string, a missing addr an
// empty string.
TEST_F(HostileInput, EchoedSlotsKeepTheirType) {
  EXPECT_EQ(act("voice", R"("_tflag":"7")")["_tflag"], 7);
  EXPECT_EQ(act("voice", R"("_tflag":"abc")")["_tflag"], "abc");
  EXPECT_EQ(act("voice", R"("_tflag":7)")["_tflag"], 7);
  EXPECT_EQ(act("voice", R"("_tflag":1.2.3)")["_tflag"], "1.2.3");
  EXPECT_EQ(act("voice", R"("_tflag":"a\"b")")["_tflag"], "a\\");
  EXPECT_EQ(act("card44Read", R"("offset":12abc,"size":-)")["retData"]["offset"], 12);
  EXPECT_EQ(act("card44Read", R"("offset":12abc,"size":-)")["retData"]["size"], "-");
  EXPECT_EQ(act("card15693Lock")["retData"]["address"], "");
  EXPECT_EQ(act("voice", "\"text\":\"\xff\"")["retData"]["text"], "\xEF\xBF\xBD");
  EXPECT_EQ(act("card44PowerOn", R"("type":"4\\42")")["info"], "4\\\\42卡上电成功");
  EXPECT_EQ(act("bogus\\", "")["_act"], "bogus\\");
}

}  // namespace
