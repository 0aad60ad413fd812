// Runs of the real gateway from a private executable directory: foreground
// and daemon-mode runs ended by signals, and starts that fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dynamic_library.h"
#include "support/library_headers.h"
#include "support/log_lines.h"
#include "support/process_harness.h"

namespace {

using testsupport::GatewayDirectory;
using testsupport::GatewayProcess;
using testsupport::GatewayResult;
using testsupport::loopbackConfig;

const char kListening[] = "WebSocket server listening on 127.0.0.1:";

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Position of `part` in `text`, npos when missing; for order checks.
std::string::size_type at(const std::string& text, const std::string& part) {
  return text.find(part);
}

std::string listeningOn(int port) { return kListening + std::to_string(port) + "\n"; }

TEST(GatewayRun, ForegroundRunWritesItsPidFileAndEndsCleanlyOnSigint) {
  GatewayDirectory dir;
  int port = testsupport::freeLoopbackPort();
  dir.writeConfig(loopbackConfig(port));
  GatewayProcess gateway(dir);
  ASSERT_TRUE(gateway.start()) << gateway.startError();
  ASSERT_TRUE(gateway.waitForOutput(listeningOn(port))) << gateway.output();
  // The PID file is written once the server listens, just before this line.
  ASSERT_TRUE(gateway.waitForOutput("[INFO] Service started successfully\n")) << gateway.output();

  // The default PID file is relative to the working directory.
  EXPECT_EQ(dir.readFile("websocket_service.pid"), std::to_string(gateway.pid()) + "\n");
  ASSERT_TRUE(gateway.interrupt());
  EXPECT_EQ(gateway.waitForExit(), 0) << gateway.output();

  std::string out = gateway.output();
  EXPECT_LT(at(out, "[INFO] Starting service in foreground mode\n"), at(out, kListening));
  EXPECT_LT(at(out, kListening), at(out, "[INFO] Received signal: 2\n"));
  EXPECT_LT(at(out, "[INFO] Received signal: 2\n"), at(out, "[INFO] Service stopped gracefully\n"));
  EXPECT_LT(at(out, "[INFO] Service stopped gracefully\n"),
            at(out, "[INFO] Service manager destroyed\n"));
  EXPECT_NE(at(out, "[INFO] Service manager destroyed\n"), std::string::npos);
  EXPECT_FALSE(dir.exists("websocket_service.pid"));
  // The log file beside the executable holds the same run.
  EXPECT_TRUE(has(dir.logText(), "[INFO] Service stopped gracefully"));
  EXPECT_EQ(gateway.errorOutput(), "");
}

// The stop started by the signal clears the running flag first and closes
// the reader last; with a reader whose close takes a second, the run's last
// lines show whether the main thread waited for that stop to finish.
TEST(GatewayRun, StoppedGracefullyOnlyAfterTheStopHasFinished) {
  GatewayDirectory dir(/*withReader=*/false);
  std::filesystem::copy_file(KELBO_SLOW_CLOSE_PATH, dir.file(platform::vendorLibraryFileName()));
  int port = testsupport::freeLoopbackPort();
  dir.writeConfig(loopbackConfig(port));
  GatewayProcess gateway(dir);
  ASSERT_TRUE(gateway.start());
  ASSERT_TRUE(gateway.waitForOutput(listeningOn(port))) << gateway.output();
  ASSERT_TRUE(gateway.interrupt());
  EXPECT_EQ(gateway.waitForExit(), 0) << gateway.output();

  std::vector<std::string> lines = testsupport::stripTimestamps(gateway.output());
  auto stopped = std::find(lines.begin(), lines.end(), "[INFO] Service stopped");
  ASSERT_NE(stopped, lines.end()) << gateway.output();
  std::vector<std::string> ending(stopped, lines.end());
  EXPECT_EQ(ending, (std::vector<std::string>{"[INFO] Service stopped",
                                              "[INFO] Service stopped gracefully",
                                              "[INFO] Service manager destroyed",
                                              "[INFO] WebSocket server destroyed"}))
      << gateway.output();
}

TEST(GatewayRun, SigtermEndsTheRunLikeSigint) {
  GatewayDirectory dir;
  int port = testsupport::freeLoopbackPort();
  dir.writeConfig(loopbackConfig(port));
  GatewayProcess gateway(dir);
  ASSERT_TRUE(gateway.start());
  ASSERT_TRUE(gateway.waitForOutput(listeningOn(port))) << gateway.output();
  ASSERT_TRUE(gateway.terminate());
  EXPECT_EQ(gateway.waitForExit(), 0) << gateway.output();
  EXPECT_TRUE(has(gateway.output(), "[INFO] Received signal: 15\n"));
  EXPECT_TRUE(has(gateway.output(), "[INFO] Service stopped gracefully\n"));
}

// Ctrl+C pressed twice, or while the gateway is still starting, never
// crashes it or keeps it from ending.
TEST(GatewayRun, InterruptTwiceOrDuringStartUpEndsCleanly) {
  {
    GatewayDirectory dir;
    int port = testsupport::freeLoopbackPort();
    dir.writeConfig(loopbackConfig(port));
    GatewayProcess gateway(dir);
    ASSERT_TRUE(gateway.start());
    ASSERT_TRUE(gateway.waitForOutput(listeningOn(port))) << gateway.output();
    gateway.interrupt();
    gateway.interrupt();
    EXPECT_EQ(gateway.waitForExit(), 0) << gateway.output();
    EXPECT_EQ(testsupport::splitLines(gateway.output()).back().substr(24),
              "[INFO] WebSocket server destroyed");
  }
  {
    GatewayDirectory dir;
    dir.writeConfig(loopbackConfig(testsupport::freeLoopbackPort()));
    GatewayProcess gateway(dir);
    ASSERT_TRUE(gateway.start());
    // Logged after the signal thread is in place, before the server starts.
    ASSERT_TRUE(gateway.waitForOutput("[INFO] Initializing service manager..."))
        << gateway.output();
    gateway.interrupt();
    EXPECT_EQ(gateway.waitForExit(), 0) << gateway.output();
    EXPECT_TRUE(has(gateway.output(), "[INFO] Received signal: 2\n"));
    EXPECT_TRUE(has(gateway.output(), "[INFO] Service stopped gracefully\n"));
    EXPECT_FALSE(dir.exists("websocket_service.pid"));
  }
}

TEST(GatewayRun, ServiceOptionFallsBackToTheForegroundOutsideTheServiceManager) {
  GatewayDirectory dir;
  int port = testsupport::freeLoopbackPort();
  dir.writeConfig(loopbackConfig(port));
  GatewayProcess gateway(dir);
  ASSERT_TRUE(gateway.start({"-d", "--service"}));
  ASSERT_TRUE(gateway.waitForOutput(listeningOn(port))) << gateway.output();
  ASSERT_TRUE(gateway.interrupt());
  EXPECT_EQ(gateway.waitForExit(), 0) << gateway.output();

  std::vector<std::string> expected = {
      "[INFO] Running as daemon/service",
      "[INFO] Service mode: Windows service",
      "[INFO] Service mode: Daemon mode",
      "[INFO] Running as daemon/service...",
      "[INFO] Starting Windows service control dispatcher...",
      "[INFO] Not running as service, switching to foreground mode",
      "[INFO] Starting service...",
  };
  std::vector<std::string> lines = testsupport::stripTimestamps(gateway.output());
  auto first = std::find(lines.begin(), lines.end(), expected.front());
  ASSERT_LE(expected.size(), static_cast<size_t>(lines.end() - first)) << gateway.output();
  EXPECT_EQ(std::vector<std::string>(first, first + expected.size()), expected);
  EXPECT_TRUE(has(gateway.output(), "[INFO] Service stopped gracefully\n"));
}

// Argument lists that end up running the server: unknown options are
// ignored, "-c" takes the next argument whatever it looks like, and the last
// "-c" wins.
TEST(GatewayRun, ArgumentsThatRunTheServer) {
  struct Row {
    std::vector<std::string> arguments;
    std::string configFile;  // written with the expected port; empty: the default file
  };
  const Row rows[] = {
      {{}, ""},
      {{"--HELP", "-help", "--Version"}, ""},
      {{"-c", "--help"}, "--help"},
      {{"-c", "missing.conf", "--config", "other.conf"}, "other.conf"},
  };
  for (const Row& row : rows) {
    GatewayDirectory dir;
    int port = testsupport::freeLoopbackPort();
    if (row.configFile.empty()) {
      dir.writeConfig(loopbackConfig(port));
    } else {
      // The default file names another port, so the port shows which file ruled.
      dir.writeConfig(loopbackConfig(testsupport::freeLoopbackPort()));
      dir.writeFile(row.configFile, loopbackConfig(port));
    }
    GatewayProcess gateway(dir);
    ASSERT_TRUE(gateway.start(row.arguments));
    EXPECT_TRUE(gateway.waitForOutput(listeningOn(port))) << gateway.output();
    gateway.interrupt();
    EXPECT_EQ(gateway.waitForExit(), 0) << gateway.output();
  }
}

TEST(GatewayRun, MissingReaderLibraryFailsTheStart) {
  GatewayDirectory dir(/*withReader=*/false);
  dir.writeConfig(loopbackConfig(testsupport::freeLoopbackPort()));
  GatewayResult result = testsupport::runGateway(dir, {});
  EXPECT_EQ(result.exitCode, 1) << result.output;
  std::vector<std::string> lines = testsupport::stripTimestamps(result.output);
  auto failed = std::find(lines.begin(), lines.end(), "[ERROR] Failed to initialize KelboSDK");
  ASSERT_NE(failed, lines.end()) << result.output;
  ASSERT_LT(failed + 2, lines.end()) << result.output;
  EXPECT_EQ(failed[1].rfind("[ERROR] load .so failed", 0), 0u) << failed[1];
  EXPECT_EQ(failed[2], "[ERROR] Failed to start service");
  EXPECT_FALSE(has(result.output, "Starting WebSocket server"));
  EXPECT_FALSE(dir.exists("websocket_service.pid"));

  // The same through the dispatcher's foreground fallback.
  result = testsupport::runGateway(dir, {"--service"});
  EXPECT_EQ(result.exitCode, 1) << result.output;
  EXPECT_LT(at(result.output, "[ERROR] Failed to initialize KelboSDK\n"),
            at(result.output, "[ERROR] Failed to run as daemon/service\n"));
  EXPECT_NE(at(result.output, "[ERROR] Failed to run as daemon/service\n"), std::string::npos);
}

// A libkelbo.so of the other ELF class (a header the loader refuses for it):
// the start says which width it has, just before the two lines a failed load
// always gives.
TEST(GatewayRun, ReaderLibraryOfTheOtherWidthFailsTheStartSayingSo) {
  GatewayDirectory dir(/*withReader=*/false);
  dir.writeConfig(loopbackConfig(testsupport::freeLoopbackPort()));
  dir.writeFile(platform::vendorLibraryFileName(), testsupport::otherWidthLibraryHeader());
  GatewayResult result = testsupport::runGateway(dir, {});
  EXPECT_EQ(result.exitCode, 1) << result.output;
  std::vector<std::string> lines = testsupport::stripTimestamps(result.output);
  auto failed = std::find(lines.begin(), lines.end(), "[ERROR] Failed to initialize KelboSDK");
  ASSERT_NE(failed, lines.end()) << result.output;
  ASSERT_NE(failed, lines.begin());
  ASSERT_LT(failed + 1, lines.end());
  const std::string width = sizeof(void*) == 8 ? "32-bit library and this gateway is 64-bit"
                                               : "64-bit library and this gateway is 32-bit";
  EXPECT_EQ(failed[-1], "[ERROR] libkelbo.so is a " + width + ": install the reader vendor's " +
                            (sizeof(void*) == 8 ? "64" : "32") + "-bit libkelbo.so instead");
  EXPECT_EQ(failed[1], "[ERROR] load .so failed, err=0.");
}

TEST(GatewayRun, UnwritablePidFileFailsTheStart) {
  GatewayDirectory dir;
  std::string pidPath = dir.file("no-such-directory/gateway.pid");
  dir.writeConfig(loopbackConfig(testsupport::freeLoopbackPort()) +
                  "[service]\npid_file = " + pidPath + "\n");
  GatewayResult result = testsupport::runGateway(dir, {});
  EXPECT_EQ(result.exitCode, 1) << result.output;
  EXPECT_EQ(result.errorOutput, "Failed to create PID file: " + pidPath + "\n");
  std::string out = result.output;
  EXPECT_LT(at(out, "[ERROR] Failed to create PID file\n"),
            at(out, "[ERROR] Failed to start service\n"));
  EXPECT_NE(at(out, "[ERROR] Failed to start service\n"), std::string::npos);
  // The file is written once the server listens; the server stops again.
  EXPECT_LT(at(out, "WebSocket server listening on"), at(out, "[ERROR] Failed to create PID file\n"));
  EXPECT_LT(at(out, "WebSocket server stopped"), at(out, "[ERROR] Failed to start service\n"));
}

// Decision 12: a logging value the logger cannot convert no longer ends the
// process before it has started; the logger falls back to the default log
// file and the run goes on.
TEST(GatewayRun, UnconvertibleLoggingValueFallsBackToTheDefaultLogger) {
  GatewayDirectory dir;
  int port = testsupport::freeLoopbackPort();
  dir.writeConfig(loopbackConfig(port) + "[logging]\nmax_backup_files = abc\nlog_level = DEBUG\n");
  GatewayProcess gateway(dir);
  ASSERT_TRUE(gateway.start());
  ASSERT_TRUE(gateway.waitForOutput(listeningOn(port)))
      << gateway.output() << gateway.errorOutput();
  gateway.interrupt();
  EXPECT_EQ(gateway.waitForExit(), 0) << gateway.output();
  EXPECT_NE(gateway.errorOutput(), "");
  // INFO, not the file's DEBUG: the file's logging section was not applied.
  EXPECT_FALSE(has(gateway.output(), "[DEBUG]"));
  EXPECT_TRUE(has(dir.logText(), "[INFO] WebSocket Service starting with log rotation enabled..."));
}

}  // namespace
