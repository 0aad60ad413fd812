// The service manager's lifecycle in-process: start, stop, the PID file, the
// reader library, and stop() racing the manager's destruction.
#include "service/service_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "files/paths.h"
#include "log/logger.h"
#include "platform/child_process.h"
#include "platform/dynamic_library.h"
#include "platform/process.h"
#include "support/log_capture.h"
#include "support/process_harness.h"
#include "support/temp_dir.h"

namespace {

using testsupport::TempDir;

class ServiceManagerTest : public ::testing::Test {
 protected:
  std::vector<std::string> logLines() const { return log_.lines(); }
  long countLine(const std::string& line) const { return log_.count(line); }

  // A configuration on a free loopback port; `pidFile` as the pid_file value.
  std::string writeConfig(const std::string& pidFile) const {
    return dir_.write("server.conf", testsupport::loopbackConfig(testsupport::freeLoopbackPort()) +
                                         "[service]\npid_file = " + pidFile + "\n");
  }

  std::string pidPath() const { return dir_.file("gateway.pid"); }

  TempDir dir_;
  LogCapture log_;
};

// A second start() returns true but only warns; "Starting service..." appearing once shows it did
// no start-up work the second time.
TEST_F(ServiceManagerTest, StartTwiceWarnsAndStopRemovesThePidFile) {
  ServiceManager manager;
  ASSERT_TRUE(manager.initialize(writeConfig(pidPath())));
  ASSERT_TRUE(manager.start());
  EXPECT_TRUE(manager.isRunning());
  // The manager runs in this process, so the PID file holds this process's own id followed by a
  // newline.
  EXPECT_EQ(testsupport::readFile(pidPath()), std::to_string(platform::processId()) + "\n");

  EXPECT_TRUE(manager.start());
  EXPECT_EQ(countLine("[WARNING] Service is already running"), 1);
  EXPECT_EQ(countLine("[INFO] Starting service..."), 1);

  manager.stop();
  EXPECT_FALSE(manager.isRunning());
  EXPECT_FALSE(fileExists(pidPath()));
  std::vector<std::string> lines = logLines();
  // Gives the index of the first equal line, or lines.size() when the line is absent; with lines
  // {A, B}, at(C) is 2, so a missing line sorts after every present one.
  auto at = [&](const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) - lines.begin();
  };
  EXPECT_LT(at("[DEBUG] Creating PID file: " + pidPath()),
            at("[INFO] Service started successfully"));
  EXPECT_LT(at("[INFO] Stopping service..."), at("[DEBUG] Removing PID file: " + pidPath()));
  EXPECT_LT(at("[DEBUG] Removing PID file: " + pidPath()), at("[INFO] Service stopped"));
  // Because an absent line maps to lines.size(), this is what proves "Service stopped" was logged;
  // the comparisons above would also hold if their right-hand line were missing.
  EXPECT_LT(at("[INFO] Service stopped"), static_cast<long>(lines.size()));
}

// The manager is never initialized or started, and stop() is called twice; the log must hold
// nothing between its creation and destruction lines.
TEST_F(ServiceManagerTest, NeverStartedManagerLogsOnlyItsCreationAndDestruction) {
  {
    ServiceManager manager;
    manager.stop();
    manager.stop();
  }
  // The inner braces run the destructor before this check, so its line is already captured.
  EXPECT_EQ(logLines(), (std::vector<std::string>{"[INFO] Service manager created",
                                                  "[INFO] Service manager destroyed"}));
}

TEST_F(ServiceManagerTest, EmptyPidFileSettingWritesAndRemovesNothing) {
  ServiceManager manager;
  // writeConfig("") leaves pid_file with no value, which the manager keeps as an empty path.
  ASSERT_TRUE(manager.initialize(writeConfig("")));
  EXPECT_EQ(manager.config().pid_file, "");
  ASSERT_TRUE(manager.start());
  manager.stop();
  // With an empty path there is nothing to remove, so removePidFile() reports false.
  EXPECT_FALSE(manager.removePidFile());
  // No line anywhere in the run may mention the PID file, neither creating nor removing it.
  for (const std::string& line : logLines()) {
    EXPECT_EQ(line.find("PID file"), std::string::npos) << line;
  }
}

TEST_F(ServiceManagerTest, UnwritablePidFileFailsTheStart) {
  ServiceManager manager;
  // The directory is never created, so writing the PID file fails during start().
  std::string unwritable = dir_.file("no-such-directory/gateway.pid");
  ASSERT_TRUE(manager.initialize(writeConfig(unwritable)));
  EXPECT_FALSE(manager.start());
  EXPECT_FALSE(manager.isRunning());
  // The failed write aborts the start before the success line is logged.
  EXPECT_EQ(countLine("[ERROR] Failed to create PID file"), 1);
  EXPECT_EQ(countLine("[INFO] Service started successfully"), 0);
}

// Decision 8: a stop that comes before the start (a signal during start-up)
// is not lost; the start that follows does nothing and the run ends.
TEST_F(ServiceManagerTest, StopBeforeStartKeepsTheManagerFromStarting) {
  ServiceManager manager;
  ASSERT_TRUE(manager.initialize(writeConfig(pidPath())));
  // A stop() on a manager that was never started is remembered rather than dropped.
  manager.stop();
  // start() still returns true, yet it neither runs nor writes the PID file.
  EXPECT_TRUE(manager.start());
  EXPECT_FALSE(manager.isRunning());
  EXPECT_FALSE(fileExists(pidPath()));
  EXPECT_EQ(countLine("[INFO] Stop already requested, service not started"), 1);
  EXPECT_EQ(countLine("[INFO] Starting service..."), 0);
}

// Decision 8: stop() acts once, however many threads call it at once.
TEST_F(ServiceManagerTest, ConcurrentStopsActOnce) {
  ServiceManager manager;
  ASSERT_TRUE(manager.initialize(writeConfig(pidPath())));
  ASSERT_TRUE(manager.start());
  // The four threads spin until this flag is set, so their stop() calls overlap as closely as
  // possible.
  std::atomic<bool> go{false};
  std::vector<std::thread> stoppers;
  for (int i = 0; i < 4; ++i) {
    stoppers.emplace_back([&] {
      while (!go.load()) std::this_thread::yield();
      manager.stop();
    });
  }
  go.store(true);
  for (std::thread& stopper : stoppers) stopper.join();
  // Exactly one of the four calls did the stopping work; the others logged nothing.
  EXPECT_EQ(countLine("[INFO] Stopping service..."), 1);
  EXPECT_EQ(countLine("[INFO] Service stopped"), 1);
  EXPECT_FALSE(fileExists(pidPath()));
}

// Decision 8: the running flag falls at the start of stop(), while the rest
// (server, PID file, library) still runs on the stopping thread. The thread
// that sees the flag fall destroys the manager at once, as main does; the
// destructor must wait for that stop() (AddressSanitizer and
// ThreadSanitizer builds catch it if it does not).
TEST_F(ServiceManagerTest, DestructionWaitsForAStopOnAnotherThread) {
  // Three rounds give the race between the stopping thread and the destructor more chances to
  // show.
  for (int round = 0; round < 3; ++round) {
    auto manager = std::make_unique<ServiceManager>();
    ASSERT_TRUE(manager->initialize(writeConfig(pidPath())));
    ASSERT_TRUE(manager->start());
    // The thread holds a raw pointer, so the manager can be destroyed while its stop() is still
    // running, which is the case under test.
    std::thread stopper([raw = manager.get()] { raw->stop(); });
    while (manager->isRunning()) std::this_thread::yield();
    // Destroying here must block until the other thread's stop() returns.
    manager.reset();
    stopper.join();
    EXPECT_FALSE(fileExists(pidPath()));
  }
  std::vector<std::string> lines = logLines();
  // Each round: the stop finished before the manager went away.
  bool stopFinished = false;
  // Each "destroyed" line must come after a "Service stopped" logged since the previous
  // "destroyed" line; the flag is cleared at each destruction.
  for (const std::string& line : lines) {
    if (line == "[INFO] Service stopped") stopFinished = true;
    if (line == "[INFO] Service manager destroyed") {
      EXPECT_TRUE(stopFinished);
      stopFinished = false;
    }
  }
  // One destruction per round, three rounds.
  EXPECT_EQ(countLine("[INFO] Service manager destroyed"), 3);
}

TEST_F(ServiceManagerTest, DaemonModeOutsideTheServiceManagerRunsInTheForeground) {
  ServiceManager manager;
  ASSERT_TRUE(manager.initialize(writeConfig(pidPath())));
  bool result = false;
  // runAsDaemon() blocks until the service stops, so it runs on its own thread.
  std::thread daemon([&] { result = manager.runAsDaemon(); });
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Polls every 5 ms, up to 30 seconds, for the fallback start to finish.
  while (!manager.isRunning() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(manager.isRunning());
  // Stopping from the main thread is what lets runAsDaemon() return on the other thread.
  manager.stop();
  daemon.join();
  EXPECT_TRUE(result);
  std::vector<std::string> lines = logLines();
  std::vector<std::string> expected = {
      "[INFO] Running as daemon/service...",
      "[INFO] Starting Windows service control dispatcher...",
      "[INFO] Not running as service, switching to foreground mode", "[INFO] Starting service..."};
  // The first expected line is located, then the three after it must follow it directly: the
  // dispatcher attempt, the fallback to foreground mode, and the ordinary start.
  auto first = std::find(lines.begin(), lines.end(), expected.front());
  ASSERT_NE(first, lines.end());
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), first));
}

// Runs only inside a copy of this program in a directory without the reader
// library (see the next test); skipped where the library is present.
TEST_F(ServiceManagerTest, MissingLibraryFailsTheStartWithTwoErrors) {
  // Skipped wherever the reader library sits beside the executable; it runs only in the copy
  // launched by the next test.
  if (fileExists(joinPath(getExecutableDirectory(), platform::vendorLibraryFileName()))) {
    GTEST_SKIP() << "runs from a directory without the reader library";
  }
  ServiceManager manager;
  ASSERT_TRUE(manager.initialize(writeConfig(pidPath())));
  EXPECT_FALSE(manager.start());
  EXPECT_FALSE(manager.isRunning());
  // The failed start must not leave a PID file behind.
  EXPECT_FALSE(fileExists(pidPath()));
  std::vector<std::string> lines = logLines();
  auto failed = std::find(lines.begin(), lines.end(), "[ERROR] Failed to initialize KelboSDK");
  ASSERT_NE(failed, lines.end());
  // Makes sure a next line exists before it is read.
  ASSERT_NE(failed + 1, lines.end());
  // rfind with position 0 is a prefix check: the line right after the error must begin with the
  // load failure message.
  EXPECT_EQ((failed + 1)->rfind("[ERROR] load .so failed", 0), 0u) << *(failed + 1);
  EXPECT_EQ(countLine("[INFO] Service started successfully"), 0);
}

// Copies this test binary into an empty temporary directory, runs only the missing-library test
// there as a child process, and sends its output to files.
TEST(ServiceManagerWithoutLibrary, StartFailsInADirectoryWithoutTheLibrary) {
  TempDir dir;
  std::string copy = dir.file("test_service_copy");
  std::filesystem::copy_file(getExecutablePath(), copy);
  platform::ChildProcessOptions options;
  options.executable = copy;
  options.arguments = {
      "--gtest_filter=ServiceManagerTest.MissingLibraryFailsTheStartWithTwoErrors"};
  options.workingDirectory = dir.path();
  options.stdoutPath = dir.file("out.txt");
  options.stderrPath = dir.file("err.txt");
  platform::ChildProcess child;
  std::string error;
  ASSERT_TRUE(child.start(options, error)) << error;
  // A child that hangs fails here rather than stalling the run.
  ASSERT_TRUE(child.waitForExit(testsupport::kProcessTimeoutMs));
  std::string output = testsupport::readFile(dir.file("out.txt"));
  EXPECT_EQ(child.exitCode(), 0) << output << testsupport::readFile(dir.file("err.txt"));
  // One passed test and no "SKIPPED" show that the child ran the check instead of skipping it,
  // which it would do if the library were found.
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
  EXPECT_EQ(output.find("SKIPPED"), std::string::npos) << output;
}

}  // namespace
