// The service commands and the dispatcher hand-over against the POSIX
// stand-in: by default it refuses as a console process sees it; with a test
// driver it answers as a service control manager would.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/service_control.h"
#include "platform/service_control_driver.h"
#include "service/log_capture.h"
#include "service/paths.h"
#include "service/service_manager.h"

namespace {

const char kName[] = "pellavoxserver";

TEST(ServiceCommandsWithoutManager, EveryCommandFailsWithItsLine) {
  LogCapture log;
  ServiceManager manager;
  EXPECT_FALSE(manager.installService(kName, "Pellavox Server"));
  EXPECT_FALSE(manager.uninstallService(kName));
  EXPECT_FALSE(manager.startWindowsService(kName));
  EXPECT_FALSE(manager.stopWindowsService(kName));
  EXPECT_FALSE(manager.isServiceInstalled(kName));
  EXPECT_FALSE(manager.isServiceRunning(kName));
  // Install, uninstall and start name the code; stop does not.
  EXPECT_EQ(log.count("[ERROR] Failed to open service control manager. Error code: 50"), 3);
  EXPECT_EQ(log.count("[ERROR] Failed to open service control manager"), 1);
  // Uninstall never reports a removal it could not check.
  EXPECT_EQ(
      log.count("[WARNING] Service 'pellavoxserver' does not exist or is already uninstalled."), 0);
}

// A scripted manager: every call succeeds unless `failures` names it, and
// every handle handed out is counted until closed.
struct ScriptedManager {
  std::map<std::string, unsigned long> failures;
  unsigned long state = platform::kServiceStopped;
  int openHandles = 0;
  std::vector<platform::ServiceDefinition> created;
  std::vector<std::string> descriptions;
  std::vector<platform::ServiceFailureAction> failureActions;
  unsigned long resetPeriod = 0;
  std::vector<std::string> calls;
  int token = 0;  // handles point here

  unsigned long call(const std::string& name) {
    calls.push_back(name);
    auto failure = failures.find(name);
    return failure == failures.end() ? 0 : failure->second;
  }
  unsigned long open(const std::string& name, platform::ServiceHandle& handle) {
    unsigned long error = call(name);
    if (error == 0) {
      handle = &token;
      ++openHandles;
    }
    return error;
  }

  platform::ServiceControlDriver driver() {
    platform::ServiceControlDriver d;
    d.startDispatcher = [this](const std::string&, platform::ServiceMainFunction) {
      return call("dispatcher");
    };
    d.openManager = [this](unsigned long, platform::ServiceHandle& h) {
      return open("manager", h);
    };
    d.openService = [this](platform::ServiceHandle, const std::string&, unsigned long,
                           platform::ServiceHandle& h) { return open("service", h); };
    d.createService = [this](platform::ServiceHandle, const platform::ServiceDefinition& def,
                             platform::ServiceHandle& h) {
      unsigned long error = open("create", h);
      if (error == 0) created.push_back(def);
      return error;
    };
    d.setDescription = [this](platform::ServiceHandle, const std::string& text) {
      descriptions.push_back(text);
      return call("description");
    };
    d.setFailureActions = [this](platform::ServiceHandle, unsigned long reset,
                                 const std::vector<platform::ServiceFailureAction>& actions) {
      resetPeriod = reset;
      failureActions = actions;
      return call("failureActions");
    };
    d.startService = [this](platform::ServiceHandle) { return call("start"); };
    d.controlService = [this](platform::ServiceHandle, unsigned long control,
                              platform::ServiceStatus& status) {
      unsigned long error = call("control");
      if (error == 0 && control == platform::kControlStop) state = platform::kServiceStopped;
      status.currentState = state;
      return error;
    };
    d.queryStatus = [this](platform::ServiceHandle, platform::ServiceStatus& status) {
      status.currentState = state;
      return call("query");
    };
    d.deleteService = [this](platform::ServiceHandle) { return call("delete"); };
    d.closeHandle = [this](platform::ServiceHandle) { --openHandles; };
    return d;
  }
};

class ServiceCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    driver_ = scm_.driver();
    platform::setServiceControlDriver(&driver_);
  }
  void TearDown() override { platform::setServiceControlDriver(nullptr); }

  LogCapture log_;
  ScriptedManager scm_;
  platform::ServiceControlDriver driver_;
  ServiceManager manager_;
};

TEST_F(ServiceCommandsTest, InstallRegistersTheQuotedCommandLineAndRecovery) {
  EXPECT_TRUE(manager_.installService(kName, "Pellavox Server"));
  ASSERT_EQ(scm_.created.size(), 1u);
  const platform::ServiceDefinition& def = scm_.created[0];
  EXPECT_EQ(def.name, kName);
  EXPECT_EQ(def.displayName, "Pellavox Server");
  EXPECT_EQ(def.commandLine, "\"" + getExecutablePath() + "\" --service");
  EXPECT_EQ(def.startType, platform::kServiceAutoStart);
  EXPECT_EQ(
      scm_.descriptions,
      std::vector<std::string>{"WebSocket Service for card reader operations and communication"});
  EXPECT_EQ(scm_.resetPeriod, 86400u);
  ASSERT_EQ(scm_.failureActions.size(), 3u);
  EXPECT_EQ(scm_.failureActions[0].type, platform::kFailureActionRestart);
  EXPECT_EQ(scm_.failureActions[0].delayMs, 5000u);
  EXPECT_EQ(scm_.failureActions[1].delayMs, 10000u);
  EXPECT_EQ(scm_.failureActions[2].type, platform::kFailureActionNone);
  EXPECT_EQ(scm_.openHandles, 0);
  EXPECT_EQ(log_.count("[INFO] Windows service installed successfully: pellavoxserver"), 1);
}

// One branch per row: the failing call, its code, the operation's result and
// the line that tells it.
struct Branch {
  const char* operation;
  const char* failingCall;
  unsigned long code;
  bool result;
  const char* line;
};

class ServiceCommandBranches : public ServiceCommandsTest,
                               public ::testing::WithParamInterface<Branch> {};

TEST_P(ServiceCommandBranches, ResultAndLine) {
  const Branch& branch = GetParam();
  scm_.failures[branch.failingCall] = branch.code;
  std::string operation = branch.operation;
  bool result = false;
  if (operation == "install") result = manager_.installService(kName, "Pellavox Server");
  if (operation == "uninstall") result = manager_.uninstallService(kName);
  if (operation == "start") result = manager_.startWindowsService(kName);
  if (operation == "stop") result = manager_.stopWindowsService(kName);
  if (operation == "daemon") result = manager_.runAsDaemon();
  EXPECT_EQ(result, branch.result);
  EXPECT_EQ(log_.count(branch.line), 1) << branch.line;
  EXPECT_EQ(scm_.openHandles, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Branches, ServiceCommandBranches,
    ::testing::Values(
        Branch{"install", "manager", 5, false,
               "[ERROR] Access denied. Administrator privileges required to install Windows "
               "service."},
        Branch{"install", "create", 1073, true, "[WARNING] Service already exists: pellavoxserver"},
        Branch{"install", "create", 87, false, "[ERROR] Failed to create service: 87"},
        Branch{"install", "description", 5, true, "[WARNING] Failed to set service description: 5"},
        Branch{"uninstall", "service", 1060, true,
               "[WARNING] Service 'pellavoxserver' does not exist or is already uninstalled."},
        Branch{"uninstall", "delete", 1072, false,
               "[WARNING] Service 'pellavoxserver' is already marked for deletion."},
        Branch{"uninstall", "delete", 0, true,
               "[INFO] Windows service uninstalled successfully: pellavoxserver"},
        Branch{"start", "start", 1056, true,
               "[WARNING] Service is already running: pellavoxserver"},
        Branch{"start", "start", 1058, false,
               "[ERROR] Service is disabled: pellavoxserver. Error code: 1058"},
        Branch{"start", "service", 1060, false,
               "[ERROR] Failed to open service: pellavoxserver. Error code: 1060"},
        Branch{"stop", "control", 1062, true, "[WARNING] Service is not running: pellavoxserver"},
        Branch{"stop", "control", 5, false, "[ERROR] Failed to stop service: 5"},
        Branch{"daemon", "dispatcher", 1, false,
               "[ERROR] StartServiceCtrlDispatcher failed with error: 1"},
        Branch{"daemon", "dispatcher", 0, true,
               "[INFO] Service control dispatcher started successfully"}));

TEST_F(ServiceCommandsTest, UninstallStopsARunningServiceFirst) {
  scm_.state = platform::kServiceRunning;
  EXPECT_TRUE(manager_.uninstallService(kName));
  EXPECT_EQ(log_.count("[INFO] Stopping service before uninstall"), 1);
  std::vector<std::string> expected = {"manager", "service", "manager", "service",
                                       "query",   "control", "delete"};
  EXPECT_EQ(scm_.calls, expected);
  EXPECT_EQ(scm_.openHandles, 0);
}

TEST_F(ServiceCommandsTest, RunningAndInstalledQueries) {
  EXPECT_TRUE(manager_.isServiceInstalled(kName));
  EXPECT_FALSE(manager_.isServiceRunning(kName));
  scm_.state = platform::kServiceRunning;
  EXPECT_TRUE(manager_.isServiceRunning(kName));
  scm_.failures["service"] = 1060;
  EXPECT_FALSE(manager_.isServiceInstalled(kName));
  EXPECT_EQ(scm_.openHandles, 0);
}

}  // namespace
