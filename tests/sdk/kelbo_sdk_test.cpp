#include "sdk/kelbo_sdk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/log_capture.h"

namespace {

struct LoadResult {
  bool ok;
  std::string text;
};

LoadResult loadInto(KelboSDK& sdk, const std::string& path) {
  char text[256] = {0};
  bool ok = sdk.load(path, text, sizeof text);
  return {ok, text};
}

TEST(KelboSDK, LoadsTheSimulatedReaderOnceAndUnloads) {
  KelboSDK sdk;
  LoadResult first = loadInto(sdk, KELBO_SIM_PATH);
  ASSERT_TRUE(first.ok) << first.text;
  EXPECT_EQ(first.text, "");  // every optional entry point found
  EXPECT_TRUE(sdk.isLoaded());
  EXPECT_TRUE(loadInto(sdk, "/no/such/dir/libkelbo.so").ok);  // already loaded

  // The simulated reader answers through the wrapper: no port open yet.
  EXPECT_NE(sdk.CloseComm(), KELBO_ERR_UNBOUND);
  EXPECT_EQ(sdk.InitComm(1001), KELBO_OK);
  EXPECT_EQ(sdk.CloseComm(), KELBO_OK);

  sdk.unload();
  EXPECT_FALSE(sdk.isLoaded());
  EXPECT_EQ(sdk.InitComm(1001), KELBO_ERR_UNBOUND);
  EXPECT_EQ(sdk.Buzzer(3, 1, 1), KELBO_ERR_UNBOUND);
}

TEST(KelboSDK, MissingFileFailsWithTheLoadText) {
  LogCapture log;
  KelboSDK sdk;
  LoadResult r = loadInto(sdk, "/no/such/dir/libkelbo.so");
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(sdk.isLoaded());
  std::vector<std::string> lines = log.lines();
  auto loaderLine = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
    return line.find("Cannot load /no/such/dir/libkelbo.so: ") != std::string::npos;
  });
  ASSERT_NE(loaderLine, lines.end());
#ifdef _WIN32
  // The code tells why; the loader's text stays out of the ERROR lines that
  // log watchers match.
  EXPECT_EQ(r.text, "load .so failed, err=126.");  // ERROR_MOD_NOT_FOUND
  EXPECT_EQ(loaderLine->rfind("[DEBUG] ", 0), 0u) << *loaderLine;
#else
  // dlopen has no code: the loader's text is the line that says why.
  EXPECT_EQ(r.text, "load .so failed, err=0.");
  EXPECT_EQ(loaderLine->rfind("[ERROR] ", 0), 0u) << *loaderLine;
#endif
}

TEST(KelboSDK, ErrorTextIsCutToTheCallersBuffer) {
  KelboSDK sdk;
  char text[8];
  std::fill(text, text + sizeof text, 'x');
  EXPECT_FALSE(sdk.load("/no/such/dir/libkelbo.so", text, sizeof text));
  EXPECT_EQ(std::string(text), "load .s");
}

TEST(KelboSDK, MissingMandatoryNameFailsAndLeavesNothingLoaded) {
  KelboSDK sdk;
  LoadResult r = loadInto(sdk, KELBO_MISSING_MANDATORY_PATH);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.text, "load'ReadContentPath()'failed!");
  EXPECT_FALSE(sdk.isLoaded());
  EXPECT_EQ(sdk.InitComm(5), KELBO_ERR_UNBOUND);  // bound before the failure, cleared
  // A retry fails the same way instead of reporting "already loaded".
  EXPECT_FALSE(loadInto(sdk, KELBO_MISSING_MANDATORY_PATH).ok);
}

TEST(KelboSDK, MissingOptionalNamesStillLoadAndAnswerUnbound) {
  KelboSDK sdk;
  LoadResult r = loadInto(sdk, KELBO_NO_OPTIONAL_PATH);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.text, "load'Buzzer()'failed!");  // the last missing one's message
  EXPECT_EQ(sdk.Buzzer(3, 1, 1), KELBO_ERR_UNBOUND);
  EXPECT_EQ(sdk.SetAntPower(1), KELBO_ERR_UNBOUND);
  char record[KELBO_BANK_RECORD_SIZE] = {0};
  EXPECT_EQ(sdk.BC_Read_Content(record), KELBO_ERR_UNBOUND);
  // Bound ones forward their arguments.
  EXPECT_EQ(sdk.InitComm(41), 42);
  EXPECT_EQ(sdk.MIFARE_IncrementValue(3, 4), 7);
  EXPECT_EQ(sdk.DecodeIDCardPhoto(nullptr), 1);  // the fixed format argument
  int value = 0;
  EXPECT_EQ(sdk.MIFARE_ReadValue(9, &value), 0);
  EXPECT_EQ(value, 9);
}

TEST(KelboSDK, NothingLoadedAnswersUnboundEverywhere) {
  KelboSDK sdk;
  unsigned char buffer[64] = {0};
  int length = 0;
  EXPECT_FALSE(sdk.isLoaded());
  EXPECT_EQ(sdk.InitComm(1001), KELBO_ERR_UNBOUND);
  EXPECT_EQ(sdk.CloseComm(), KELBO_ERR_UNBOUND);
  EXPECT_EQ(sdk.ActivateCard(5, buffer, &length), KELBO_ERR_UNBOUND);
  EXPECT_EQ(sdk.MIFARE_ReadData(4, buffer, 16), KELBO_ERR_UNBOUND);
  EXPECT_EQ(sdk.ISO15693_WriteAFI(1), KELBO_ERR_UNBOUND);
  EXPECT_EQ(sdk.Buzzer(3, 1, 1), KELBO_ERR_UNBOUND);
}

}  // namespace
