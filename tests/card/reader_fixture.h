// A processor whose wrapper has loaded the simulated reader, reset before
// every test; every reply is checked for valid JSON and UTF-8.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "card/card_reader_processor.h"
#include "service/server_settings.h"
#include "reply_check.h"
#include "sim_access.h"

namespace cardtest {

inline ServiceConfig defaultConfig() {
  ServiceConfig config;
  setDefaults(config);
  return config;
}

class ReaderFixture : public ::testing::Test {
 protected:
  ReaderFixture() : config(defaultConfig()), processor(capabilityList(config), sdk) {}

  // As the server passes a client's message on; the reply lands in `sent`.
  void message(const std::string& id, const std::string& text) {
    std::string reply = processor.onClientMessage(id, text);
    std::lock_guard<std::mutex> lock(sentMutex);
    sent.emplace_back(id, reply);
  }

  void SetUp() override {
    char text[256] = {0};
    ASSERT_TRUE(sdk.load(KELBO_SIM_PATH, text, sizeof text)) << text;
    ASSERT_EQ(sim.reset(), 0);
  }

  // The reply text, checked.
  std::string raw(const std::string& request) {
    std::string reply = processor.processMessage(request);
    parseReply(reply);
    return reply;
  }
  nlohmann::json call(const std::string& request) { return parseReply(processor.processMessage(request)); }

  // {"_act":act + fields}
  nlohmann::json act(const std::string& name, const std::string& fields = "") {
    return call("{\"_act\":\"" + name + "\"" + (fields.empty() ? "" : "," + fields) + "}");
  }

  void openPort() { ASSERT_EQ(act("openPort")["code"], 0); }
  void authenticateSector(int block) {
    ASSERT_EQ(act("cardM1Find")["code"], 0);
    ASSERT_EQ(act("cardM1Auth", "\"addr\":" + std::to_string(block) +
                                    ",\"key\":\"FFFFFFFFFFFF\",\"keyType\":\"A\"")["code"],
              0);
  }

  ServiceConfig config;
  KelboSDK sdk;
  CardReaderProcessor processor;
  SimAccess sim;
  std::mutex sentMutex;
  std::vector<std::pair<std::string, std::string>> sent;
};

}  // namespace cardtest
