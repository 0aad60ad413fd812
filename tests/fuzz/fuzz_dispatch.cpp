// Client messages dispatched against the simulated reader. An input holds up
// to eight messages separated by 0x1E (the record separator of JSON text
// sequences), so one input can find a card, authenticate and then read or
// write. The reader is reset and its port opened before every input, so an
// input always replays the same way.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "card/card_reader_processor.h"
#include "config/service_config.h"
#include "log/logger.h"
#include "platform/dynamic_library.h"
#include "service/server_settings.h"
#include "reply_check.h"

namespace {

constexpr char kSeparator = '\x1e';
constexpr int kMaxMessages = 8;

ServiceConfig* g_config = nullptr;
KelboSDK* g_sdk = nullptr;
CardReaderProcessor* g_processor = nullptr;
int (*g_simReset)() = nullptr;

void fail(const char* what, const std::string& reply) {
  std::fprintf(stderr, "%s: %s\n", what, reply.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::silenceLogger();

  // Loading the path again gives the handle the wrapper holds, and so the
  // same reader state.
  g_sdk = new KelboSDK;
  char error[256] = {0};
  if (!g_sdk->load(KELBO_SIM_PATH, error, sizeof error))
    fail("cannot load the simulated reader", error);
  unsigned long code = 0;
  platform::LibraryHandle sim = platform::loadLibrary(KELBO_SIM_PATH, code);
  if (sim != nullptr)
    g_simReset = reinterpret_cast<int (*)()>(platform::findSymbol(sim, "SIM_Reset"));
  if (g_simReset == nullptr) fail("no SIM_Reset in", KELBO_SIM_PATH);

  g_config = new ServiceConfig;
  setDefaults(*g_config);
  g_processor = new CardReaderProcessor(capabilityList(*g_config), *g_sdk);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (g_simReset() != 0) std::abort();
  const std::string opened = g_processor->onClientMessage("fuzz", "{\"_act\":\"openPort\"}");
  if (opened.find("\"code\":0,") == std::string::npos) fail("openPort failed", opened);

  const std::string input(reinterpret_cast<const char*>(data), size);
  std::size_t begin = 0;
  for (int n = 0; n < kMaxMessages && begin <= input.size(); ++n) {
    std::size_t end = input.find(kSeparator, begin);
    if (end == std::string::npos) end = input.size();
    checkReply(g_processor->onClientMessage("fuzz", input.substr(begin, end - begin)));
    begin = end + 1;
  }
  return 0;
}
