// The service host through a whole service life, with the POSIX stand-in
// played as the service control manager (played_service_manager.h).
//
// A service finds its configuration and log beside its executable, so each
// ServiceLife test runs in a copy of this program in a directory of its own
// (ServiceHostInItsOwnDirectory below starts them); run from the build tree
// they are skipped.
#include "service/service_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "files/paths.h"
#include "log/logger.h"
#include "platform/child_process.h"
#include "platform/dynamic_library.h"
#include "service/played_service_manager.h"
#include "service/service_manager.h"
#include "support/log_lines.h"
#include "support/process_harness.h"
#include "support/temp_dir.h"
#include "support/ws_client.h"

namespace {

using platform::kServiceContinuePending;
using platform::kServicePaused;
using platform::kServicePausePending;
using platform::kServiceRunning;
using platform::kServiceStartPending;
using platform::kServiceStopped;
using platform::kServiceStopPending;

const char kMarker[] = "service-life-directory";

// The reports of a normal start.
const std::vector<Report> kStartReports = {{kServiceStartPending, 1, 3000, 0},
                                           {kServiceStartPending, 2, 2000, 0},
                                           {kServiceStartPending, 3, 1000, 0},
                                           {kServiceRunning, 0, 0, 0}};

std::vector<Report> concat(std::vector<Report> first, const std::vector<Report>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// Empty when `expected` appears in `lines` in this order (other lines may
// come between); otherwise the first expected line that is missing.
std::string missingInOrder(const std::vector<std::string>& lines,
                           const std::vector<std::string>& expected) {
  auto at = lines.begin();
  for (const std::string& line : expected) {
    at = std::find(at, lines.end(), line);
    if (at == lines.end()) return line;
    ++at;
  }
  return "";
}

// The process as the entry point runs it: a thread in runAsDaemon, which
// hands it to the (played) dispatcher.
class ServiceProcess {
 public:
  explicit ServiceProcess(ServiceManager* manager) : manager_(manager) {
    thread_ = std::thread([this] { result_ = manager_->runAsDaemon(); });
  }
  ~ServiceProcess() { join(); }
  // runAsDaemon's result once it has returned.
  bool join() {
    if (thread_.joinable()) thread_.join();
    return result_;
  }

 private:
  ServiceManager* manager_;
  bool result_ = false;
  std::thread thread_;
};

class ServiceLife : public ::testing::Test {
 protected:
  void SetUp() override {
    directory_ = getExecutableDirectory();
    if (!fileExists(joinPath(directory_, kMarker))) {
      GTEST_SKIP() << "runs in a directory of its own (ServiceHostInItsOwnDirectory)";
    }
    port_ = testsupport::freeLoopbackPort();
    std::filesystem::remove(logPath());
    std::ofstream(configPath(), std::ios::trunc)
        << testsupport::loopbackConfig(port_) << "[service]\npid_file = " << pidPath() << "\n"
        << "[logging]\nlog_file = service.log\nlog_level = DEBUG\nconsole_output = false\n";
    // The lines before the service entry point runs go to the same file.
    Logger::instance().initializeFromConfigFile(configPath());
  }

  std::string configPath() const { return joinPath(getConfigDirectory(), "server.conf"); }
  std::string logPath() const { return joinPath(getLogDirectory(), "service.log"); }
  std::string pidPath() const { return joinPath(directory_, "service.pid"); }

  std::vector<std::string> logLines() const {
    return testsupport::stripTimestamps(testsupport::readFile(logPath()));
  }
  bool logged(const std::string& line) const {
    std::vector<std::string> lines = logLines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  // Polls the log until `line` is in it; false at the deadline.
  bool waitForLine(const std::string& line, int timeoutMs = 10000) const {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!logged(line)) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

  // A client gets the welcome. The server listens from its own thread, a
  // moment after the service reports RUNNING: tries until the deadline.
  bool servesAClient(int timeoutMs = 10000) const {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    do {
      testsupport::WsClient client;
      std::string welcome;
      if (client.open(port_) && client.receiveText(welcome)) {
        return welcome.find("\"_act\":\"welcome\"") != std::string::npos;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
  }

  std::string directory_;
  int port_ = 0;
};

// Started by the service control manager, the process entry has created and
// initialised its manager before it hands over to the dispatcher.
TEST_F(ServiceLife, NormalLifeReportsEveryStepAndStopsLast) {
  PlayedServiceManager scm;
  // At the STOPPED report the stop thread must have finished stop().
  bool stopFinishedBeforeStopped = false;
  scm.observeReports([&](const Report& report) {
    if (report.state == kServiceStopped) {
      stopFinishedBeforeStopped =
          logged("[INFO] Service stopped successfully") && !fileExists(pidPath());
    }
  });
  auto manager = std::make_unique<ServiceManager>();
  ASSERT_TRUE(manager->initialize(configPath()));
  ServiceProcess process(manager.get());

  ASSERT_TRUE(scm.waitForState(kServiceRunning));
  EXPECT_TRUE(servesAClient());
  EXPECT_TRUE(fileExists(pidPath()));
  // The entry point logs its loop just after RUNNING; a stop before that
  // line would end the life without it.
  ASSERT_TRUE(waitForLine("[INFO] Entering service main loop..."));
  ASSERT_TRUE(scm.sendControl(platform::kControlStop));
  EXPECT_TRUE(process.join());
  // What the process entry does next: the manager goes while nothing of the
  // service uses it any more (the sanitizer builds catch it otherwise).
  EXPECT_FALSE(manager->isRunning());
  manager.reset();

  EXPECT_EQ(scm.reports(), concat(kStartReports, {{kServiceStopPending, 4, 30000, 0},
                                                  {kServiceStopped, 0, 0, 0}}));
  EXPECT_TRUE(stopFinishedBeforeStopped);
  for (const platform::ServiceStatus& record : scm.records()) {
    EXPECT_EQ(record.serviceType, 0x10u);
    EXPECT_EQ(record.controlsAccepted, 7u);
    EXPECT_EQ(record.serviceSpecificExitCode, 0u);
  }
  EXPECT_EQ(scm.reportsWithForeignHandle(), 0);
  EXPECT_EQ(scm.dispatcherTableName(), "WebSocketService");
  EXPECT_EQ(scm.registeredName(), "pellavoxserver");
  EXPECT_EQ(ServiceHost::instance().serviceName(), "pellavoxserver");

  std::string logs = getLogDirectory();
  std::string config = getConfigDirectory();
  EXPECT_EQ(missingInOrder(logLines(),
                           {"[INFO] Running as daemon/service...",
                            "[INFO] Starting Windows service control dispatcher...",
                            "[INFO] === Windows Service Main Function Started ===",
                            "[INFO] Log directory: " + logs,
                            "[INFO] Default log file: " + joinPath(logs, "websocket_service.log"),
                            "[INFO] Config directory: " + config,
                            "[INFO] Config file path: " + configPath(),
                            "[INFO] Loading configuration from file...",
                            "[INFO] Logger initialized from config file",
                            "[INFO] Windows service main function called",
                            "[INFO] Service name: pellavoxserver",
                            "[INFO] Registering service control handler...",
                            "[INFO] Initializing service status...",
                            "[INFO] Reporting initial service status...",
                            "[INFO] Creating service manager instance...",
                            "[INFO] Using existing service manager instance",
                            "[INFO] Reporting service start progress...",
                            "[INFO] Initializing service...",
                            "[INFO] Initializing service manager...",
                            "[INFO] Service initialized successfully",
                            "[INFO] Reporting initialization complete...",
                            "[INFO] Starting service...",
                            "[INFO] Service started successfully",
                            "[INFO] ServiceMain started successfully",
                            "[INFO] Setting service status to RUNNING...",
                            "[INFO] Entering service main loop...",
                            "[INFO] Windows service control handler called with: 1",
                            "[INFO] Service stop/shutdown requested",
                            "[INFO] Starting asynchronous service stop...",
                            "[INFO] Service stopped",
                            "[INFO] Service stopped successfully",
                            "[INFO] Service main loop exited",
                            "[INFO] Service is stopping gracefully",
                            "[INFO] === Windows Service Main Function Ended ===",
                            "[INFO] Service control dispatcher started successfully",
                            "[INFO] Service manager destroyed"}),
            "");
}

// Without a manager of the process entry the service makes and owns its
// own; without arguments it keeps the table's name.
TEST_F(ServiceLife, OwnManagerAndDefaultName) {
  PlayedServiceManager scm;
  scm.setServiceArguments({});
  ASSERT_EQ(ServiceManager::s_instance.load(), nullptr);
  std::thread dispatcher([] { platform::startServiceDispatcher("WebSocketService", serviceMain); });
  ASSERT_TRUE(scm.waitForState(kServiceRunning));
  EXPECT_TRUE(servesAClient());
  ASSERT_TRUE(scm.sendControl(platform::kControlShutdown));
  dispatcher.join();

  EXPECT_EQ(scm.reports(), concat(kStartReports, {{kServiceStopPending, 4, 30000, 0},
                                                  {kServiceStopped, 0, 0, 0}}));
  EXPECT_EQ(scm.registeredName(), "WebSocketService");
  EXPECT_EQ(
      missingInOrder(logLines(),
                     {"[INFO] Using default service name: WebSocketService",
                      "[INFO] Creating service manager instance...",
                      "[INFO] Service manager created", "[INFO] Service manager instance created",
                      "[INFO] Windows service control handler called with: 5",
                      "[INFO] Service is stopping gracefully",
                      "[INFO] Cleaning up service instance...",
                      "[INFO] === Windows Service Main Function Ended ===",
                      "[INFO] Service manager destroyed"}),
      "");
  // Its manager went before STOPPED was reported.
  EXPECT_EQ(ServiceManager::s_instance.load(), nullptr);
}

// Pause, continue, interrogate and a control of nobody's, one after the
// other on a running service: each row is the control and the reports it
// adds. Paused, the service still serves its clients.
TEST_F(ServiceLife, ControlsWhileRunning) {
  PlayedServiceManager scm;
  auto manager = std::make_unique<ServiceManager>();
  ASSERT_TRUE(manager->initialize(configPath()));
  ServiceProcess process(manager.get());
  ASSERT_TRUE(scm.waitForState(kServiceRunning));

  struct Step {
    unsigned long control;
    std::vector<Report> reports;
    const char* line;
  };
  const std::vector<Step> steps = {
      {platform::kControlInterrogate,
       {{kServiceRunning, 0, 0, 0}},
       "[DEBUG] Service status interrogation requested"},
      {platform::kControlContinue,
       {},
       "[WARNING] Service continue requested but service is not paused"},
      {platform::kControlPause,
       {{kServicePausePending, 0, 1000, 0}, {kServicePaused, 0, 0, 0}},
       "[INFO] Service paused"},
      {platform::kControlPause, {}, "[WARNING] Service pause requested but service is not running"},
      {platform::kControlInterrogate,
       {{kServicePaused, 0, 0, 0}},
       "[DEBUG] Service status interrogation requested"},
      {platform::kControlContinue,
       {{kServiceContinuePending, 0, 1000, 0}, {kServiceRunning, 0, 0, 0}},
       "[INFO] Service continued"},
      {128, {{kServiceRunning, 0, 0, 0}}, "[WARNING] Unhandled service control code: 128"},
  };
  std::vector<Report> expected = kStartReports;
  for (const Step& step : steps) {
    SCOPED_TRACE("control " + std::to_string(step.control));
    ASSERT_TRUE(scm.sendControl(step.control));
    expected = concat(expected, step.reports);
    EXPECT_EQ(scm.reports(), expected);
    EXPECT_TRUE(logged(step.line));
    if (step.control == platform::kControlPause && !step.reports.empty()) {
      EXPECT_TRUE(servesAClient());
    }
  }
  // Interrogated while the stop is pending, the service sends STOP_PENDING
  // again with a check point of its own. (The interrogation follows the stop
  // on the dispatcher's thread at once; the service reports STOPPED only
  // once the stop thread has stopped the server.)
  scm.sendControlAfter([](const Report& r) { return r.state == kServiceStopPending; },
                       platform::kControlInterrogate);
  ASSERT_TRUE(scm.sendControl(platform::kControlStop));
  EXPECT_TRUE(process.join());
  expected = concat(expected, {{kServiceStopPending, 4, 30000, 0},
                               {kServiceStopPending, 5, 30000, 0},
                               {kServiceStopped, 0, 0, 0}});
  EXPECT_EQ(scm.reports(), expected);
}

// Checks one life that a stop control ended while it was starting: one
// STOPPED, last, with exit code 0; nothing of the start reported after
// STOP_PENDING; the manager not left running.
void expectEndedByTheStop(const std::vector<Report>& reports) {
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back(), (Report{kServiceStopped, 0, 0, 0}));
  EXPECT_EQ(std::count_if(reports.begin(), reports.end(),
                          [](const Report& r) { return r.state == kServiceStopped; }),
            1);
  auto stopPending = std::find_if(reports.begin(), reports.end(),
                                  [](const Report& r) { return r.state == kServiceStopPending; });
  ASSERT_NE(stopPending, reports.end());
  for (auto r = stopPending; r != reports.end(); ++r) {
    EXPECT_NE(r->state, kServiceStartPending) << *r;
    EXPECT_NE(r->state, kServiceRunning) << *r;
  }
  unsigned long checkPoint = 0;
  for (const Report& r : reports) {
    if (r.state == kServiceStartPending || r.state == kServiceStopPending) {
      EXPECT_EQ(r.checkPoint, ++checkPoint) << r;
    }
  }
}

// A stop control may come as soon as the first report has been made. Sent
// right after each report of the start, in the process entry's manager and
// in one the service makes itself, it ends the service.
TEST_F(ServiceLife, StopDuringStartEndsTheServiceOnceTheStartHasFinished) {
  for (bool processManager : {true, false}) {
    for (unsigned long afterCheckPoint : {1ul, 2ul, 3ul}) {
      SCOPED_TRACE((processManager ? "process entry's manager" : "own manager") +
                   std::string(", stop after check point ") + std::to_string(afterCheckPoint));
      PlayedServiceManager scm;
      scm.sendControlAfter(
          [afterCheckPoint](const Report& r) {
            return r.state == kServiceStartPending && r.checkPoint == afterCheckPoint;
          },
          platform::kControlStop);
      std::unique_ptr<ServiceManager> manager;
      if (processManager) {
        manager = std::make_unique<ServiceManager>();
        ASSERT_TRUE(manager->initialize(configPath()));
        ServiceProcess process(manager.get());
        EXPECT_TRUE(process.join());
        EXPECT_FALSE(manager->isRunning());
      } else {
        platform::startServiceDispatcher("WebSocketService", serviceMain);
      }
      scm.joinService();
      expectEndedByTheStop(scm.reports());
      EXPECT_FALSE(fileExists(pidPath()));
      EXPECT_FALSE(servesAClient(0));
    }
  }
}

// A stop the manager took before the service started it (the signal
// handler's): the start does nothing, RUNNING is never reported.
TEST_F(ServiceLife, StopBeforeTheStartEndsTheServiceWithoutRunning) {
  PlayedServiceManager scm;
  ServiceManager manager;
  ASSERT_TRUE(manager.initialize(configPath()));
  manager.stop();
  ServiceProcess process(&manager);
  EXPECT_TRUE(process.join());
  EXPECT_EQ(scm.reports(), (std::vector<Report>{{kServiceStartPending, 1, 3000, 0},
                                                {kServiceStartPending, 2, 2000, 0},
                                                {kServiceStartPending, 3, 1000, 0},
                                                {kServiceStopped, 0, 0, 0}}));
  EXPECT_TRUE(logged("[INFO] Stop already requested, service not started"));
  EXPECT_FALSE(logged("[INFO] ServiceMain started successfully"));
}

// Runs in a directory without the reader library.
TEST_F(ServiceLife, MissingLibraryStopsWith1066AfterTheThirdReport) {
  PlayedServiceManager scm;
  ServiceManager manager;
  ASSERT_TRUE(manager.initialize(configPath()));
  ServiceProcess process(&manager);
  EXPECT_TRUE(process.join());
  EXPECT_EQ(scm.reports(), (std::vector<Report>{{kServiceStartPending, 1, 3000, 0},
                                                {kServiceStartPending, 2, 2000, 0},
                                                {kServiceStartPending, 3, 1000, 0},
                                                {kServiceStopped, 0, 0, 1066}}));
  EXPECT_EQ(missingInOrder(logLines(), {"[ERROR] Failed to initialize KelboSDK",
                                        "[ERROR] Failed to start service",
                                        "[INFO] Service control dispatcher started successfully"}),
            "");
  EXPECT_FALSE(logged("[INFO] Service main loop exited"));
}

// The service gives up before its first report: nothing is reported and
// the entry point returns (which ends the played dispatcher).
TEST_F(ServiceLife, FailuresBeforeTheFirstReport) {
  struct Case {
    const char* call;
    unsigned long code;
    const char* line;
  };
  for (const Case& c : {Case{PlayedServiceManager::kRegisterHandler, 87,
                             "[ERROR] Failed to register service control handler. Error: 87"},
                        Case{PlayedServiceManager::kSetStatus, 6,
                             "[ERROR] Failed to set initial service status"}}) {
    SCOPED_TRACE(c.call);
    PlayedServiceManager scm;
    scm.fail(c.call, c.code);
    ServiceManager manager;
    ASSERT_TRUE(manager.initialize(configPath()));
    ServiceProcess process(&manager);
    EXPECT_TRUE(process.join());
    scm.joinService();
    EXPECT_TRUE(scm.reports().empty());
    EXPECT_TRUE(logged(c.line));
    EXPECT_FALSE(manager.isRunning());
  }
}

// --- Runs the ServiceLife tests, each in a copy of this program -------------

struct LifeRun {
  const char* test;
  bool withReader;
};

void PrintTo(const LifeRun& run, std::ostream* out) { *out << run.test; }

class ServiceHostInItsOwnDirectory : public ::testing::TestWithParam<LifeRun> {};

TEST_P(ServiceHostInItsOwnDirectory, Passes) {
  const LifeRun& run = GetParam();
  testsupport::TempDir dir;
  std::string copy = dir.file("test_service_life");
  std::filesystem::copy_file(getExecutablePath(), copy);
  if (run.withReader) {
    std::filesystem::copy_file(KELBO_SIM_PATH,
                               dir.file(std::filesystem::path(KELBO_SIM_PATH).filename()));
  }
  dir.write(kMarker, "");
  platform::ChildProcessOptions options;
  options.executable = copy;
  options.arguments = {std::string("--gtest_filter=ServiceLife.") + run.test};
  options.workingDirectory = dir.path();
  options.stdoutPath = dir.file("out.txt");
  options.stderrPath = dir.file("err.txt");
  platform::ChildProcess child;
  std::string error;
  ASSERT_TRUE(child.start(options, error)) << error;
  ASSERT_TRUE(child.waitForExit(120000));
  std::string output = testsupport::readFile(dir.file("out.txt"));
  std::string log = testsupport::readFile(dir.file("logs/service.log"));
  EXPECT_EQ(child.exitCode(), 0) << output << testsupport::readFile(dir.file("err.txt")) << log;
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
  EXPECT_EQ(output.find("SKIPPED"), std::string::npos) << output;
}

INSTANTIATE_TEST_SUITE_P(
    Lives, ServiceHostInItsOwnDirectory,
    ::testing::Values(LifeRun{"NormalLifeReportsEveryStepAndStopsLast", true},
                      LifeRun{"OwnManagerAndDefaultName", true},
                      LifeRun{"ControlsWhileRunning", true},
                      LifeRun{"StopDuringStartEndsTheServiceOnceTheStartHasFinished", true},
                      LifeRun{"StopBeforeTheStartEndsTheServiceWithoutRunning", true},
                      LifeRun{"MissingLibraryStopsWith1066AfterTheThirdReport", false},
                      LifeRun{"FailuresBeforeTheFirstReport", true}),
    [](const ::testing::TestParamInfo<LifeRun>& info) { return std::string(info.param.test); });

}  // namespace
