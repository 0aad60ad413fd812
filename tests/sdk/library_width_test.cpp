/*
 * Checks libraryBits, which reads a library's word width from its ELF or PE header, and
 * gatewayBits, which must equal this build's pointer width. It also checks the text
 * otherWidthMessage gives for a library of the other width. A last test loads such a library
 * through KelboSDK: the load fails, one exact ERROR line naming both widths appears in the log,
 * and the caller's text keeps the usual load-failure prefix.
 */
#include "sdk/library_width.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sdk/kelbo_sdk.h"
#include "support/library_headers.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace {

using testsupport::elfHeader;
using testsupport::peHeader;

// Only ELF class 1 or 2 and PE x86 or x86-64 give a width; a truncated or malformed header,
// another machine, plain text, an empty file or a missing file all give 0.
TEST(LibraryWidth, ReadFromTheHeader) {
  std::string peFarOffset = peHeader(testsupport::kMachineX86);
  peFarOffset[0x3D] = 0x10;  // the PE header would lie past the file's end
  std::string peWrongSignature = peHeader(testsupport::kMachineX86);
  // The MZ start stays valid while the PE signature check fails.
  peWrongSignature[0x81] = 'X';
  const struct {
    const char* what;
    std::string bytes;
    int bits;
  } cases[] = {
      {"ELF class 1", elfHeader(1), 32},
      {"ELF class 2", elfHeader(2), 64},
      {"ELF class 3", elfHeader(3), 0},
      {"ELF cut after the magic", elfHeader(1).substr(0, 4), 0},
      {"PE x86", peHeader(testsupport::kMachineX86), 32},
      {"PE x86-64", peHeader(testsupport::kMachineX64), 64},
      {"PE ARM64: not a width the other gateway loads", peHeader(testsupport::kMachineArm64), 0},
      {"PE header offset past the end", peFarOffset, 0},
      {"MZ without the PE signature", peWrongSignature, 0},
      {"PE cut before the machine", peHeader(testsupport::kMachineX86).substr(0, 0x85), 0},
      {"text", "[cards]\nidcard = no\n", 0},
      {"empty", "", 0},
  };
  testsupport::TempDir dir;
  for (const auto& c : cases) {
    // Every case is written under the one name "library", so each check reads only that case's
    // bytes.
    EXPECT_EQ(libraryBits(dir.write("library", c.bytes)), c.bits) << c.what;
  }
  EXPECT_EQ(libraryBits(dir.file("missing")), 0);
}

TEST(LibraryWidth, TheSimulatedReaderHasTheGatewaysWidth) {
  // The simulated reader is built at the gateway's own width, so there is no width message for it.
  EXPECT_EQ(libraryBits(KELBO_SIM_PATH), gatewayBits());
  EXPECT_EQ(gatewayBits(), static_cast<int>(sizeof(void*)) * 8);
  EXPECT_EQ(otherWidthMessage(KELBO_SIM_PATH), "");
}

// The expected line for a library of the other width, on this system.
std::string expectedOtherWidthLine(const std::string& fileName) {
  // Pointer size decides which width this gateway has, matching gatewayBits as the previous test
  // checks.
  const bool is64 = sizeof(void*) == 8;
  const std::string line = fileName + (is64 ? " is a 32-bit library and this gateway is 64-bit"
                                            : " is a 64-bit library and this gateway is 32-bit");
#ifdef _WIN32
  // On Windows the advice names both the installer of the other gateway and the vendor library of
  // this gateway's width; elsewhere only the library.
  return line + (is64 ? ": install the 32-bit gateway (pellavox-" PELLAVOX_VERSION
                        "-x86.msi) or the reader vendor's 64-bit kelbo.dll instead"
                      : ": install the 64-bit gateway (pellavox-" PELLAVOX_VERSION
                        "-x64.msi) or the reader vendor's 32-bit kelbo.dll instead");
#else
  return line + (is64 ? ": install the reader vendor's 64-bit libkelbo.so instead"
                      : ": install the reader vendor's 32-bit libkelbo.so instead");
#endif
}

// The loader itself refuses the file; the wrapper's failure then says which
// width it has, at ERROR, and leaves the caller's error text as it was.
TEST(LibraryWidth, ALibraryOfTheOtherWidthFailsToLoadSayingSo) {
  testsupport::TempDir dir;
  // The file carries the vendor library's own name because the message names the file.
  const std::string path =
      dir.write(platform::vendorLibraryFileName(), testsupport::otherWidthLibraryHeader());
  EXPECT_EQ(otherWidthMessage(path), expectedOtherWidthLine(platform::vendorLibraryFileName()));

  LogCapture log;
  KelboSDK sdk;
  char text[256] = {0};
  EXPECT_FALSE(sdk.load(path, text, sizeof text));
  // Only the start of the caller's text is fixed: the generic load failure, whatever code follows.
  EXPECT_EQ(std::string(text).rfind("load .so failed, err=", 0), 0u) << text;
  const std::vector<std::string> lines = log.lines();
  // The log must hold this exact line, ERROR prefix included; a prefix or substring match would
  // not count.
  const std::string expected = "[ERROR] " + expectedOtherWidthLine(platform::vendorLibraryFileName());
  EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end())
      << "no line: " << expected;
}

}  // namespace
