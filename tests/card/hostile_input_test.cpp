// Hostile request values against every action, with the reader in a state
// where the deep paths run: every reply (the 500 one included) must be valid
// JSON and valid UTF-8.
#include <gtest/gtest.h>

#include <string>

#include "reader_fixture.h"

namespace {

using cardtest::ReaderFixture;
using nlohmann::json;

const char* const kActions[] = {
    "readIDCard", "readIDCardEX", "cpuPowerOn", "cpuPowerOff", "cpuApdu", "cpuReset",
    "mcardPowerOn", "mcardRun", "magRead", "magWrite", "cardM1Find", "cardM1Auth",
    "cardM1Read", "cardM1BatchRead", "cardM1Write", "cardM1Inc", "cardM1Dec", "cardM1Restore",
    "cardM1Transfer", "cardM1ReadValue", "cardM1InitValue", "card44PowerOn", "card44PowerOff",
    "card44Read", "card44Write", "card44AuthPIN", "card44EditPIN", "card44AuthNum",
    "card44ReadPro", "card44WritePro", "card15693Find", "card15693Read", "card15693Write",
    "card15693WriteAFI", "card15693LockAFI", "card15693WriteDSFID", "card15693LockDSFID",
    "card15693Lock", "card15693Info", "version", "serialNum", "closeAnt", "openAnt", "beep",
    "readBankNO", "readSci", "openPort", "closePort", "voice", "getCapabilities"};

const char* const kFields[] = {"_tflag", "addr", "data", "key", "keyType", "type", "offset",
                               "size", "numValue", "numInit", "apdu", "text", "port", "page",
                               "afidsiddata", "startAddr", "batchSize", "track1"};

// Raw JSON value texts, exactly as a client might send them (some are not
// even valid JSON).
const char* const kValues[] = {
    R"("a\"b")",                  // escaped quote: the field reads up to the backslash
    R"("back\\slash\\")",
    "\"ctl\x01\x02\x1f\ttab\nline\"",
    "\"bad\xff\xfe utf8 \xe4\xb8\"",
    "\"\xed\xa0\x80 surrogate \xc0\xaf overlong\"",
    "99999999999999999999999",
    "-99999999999999999999999",
    "1.2.3",
    "--",
    "-",
    R"("12")",
    "12",
    "true",
    "null",
    "{}",
    R"("")",
    R"("</script><b>x</b>")",
    R"("FFFFFFFFFFFF")",
};

class HostileInput : public ReaderFixture {};

TEST_F(HostileInput, EveryReplyStaysValid) {
  openPort();
  ASSERT_EQ(act("mcardPowerOn")["code"], 0);
  authenticateSector(4);
  std::size_t requests = 0;
  for (const char* action : kActions) {
    for (const char* value : kValues) {
      std::string request = std::string("{\"_act\":\"") + action + "\"";
      for (const char* field : kFields) request += std::string(",\"") + field + "\":" + value;
      request += "}";
      processor.onClientMessage("hostile", request);
      ++requests;
    }
    // And the same action without any field.
    processor.onClientMessage("hostile", std::string("{\"_act\":\"") + action + "\"}");
    ++requests;
  }
  // Hostile action names and tags.
  for (const char* value : kValues) {
    processor.onClientMessage("hostile", std::string("{\"_act\":") + value + ",\"_tflag\":" + value + "}");
    ++requests;
  }
  ASSERT_EQ(sent.size(), requests);
  for (const auto& reply : sent) {
    json j = cardtest::parseReply(reply.second);
    EXPECT_TRUE(j.is_object()) << reply.second;
    EXPECT_TRUE(j.contains("code")) << reply.second;
  }
}

// The echoes keep what they can: a quoted tag stays a string, a number stays
// a number, a broken number becomes a string, a missing addr an empty string.
TEST_F(HostileInput, EchoedSlotsKeepTheirType) {
  EXPECT_EQ(act("voice", R"("_tflag":"7")")["_tflag"], "7");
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
