// The service commands and the dispatcher hand-over against the POSIX
// stand-in: by default it refuses as a console process sees it; with a test
// driver it answers as a service control manager would.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "files/paths.h"
#include "platform/service_control.h"
#include "platform/service_control_driver.h"
#include "service/service_manager.h"
#include "support/log_capture.h"

namespace {

// The service name every test passes; the expected log lines spell it out, as in "Service already
// exists: pellavoxserver".
const char kName[] = "pellavoxserver";

// No driver is installed here, so every command meets the default POSIX refusal and returns false,
// the two queries included.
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
  // The count is exact: the same line with its code counted 3 above and does not count here, so
  // count matches whole lines, not prefixes. The one line without a code is stop's, and the two
  // queries add no such line.
  EXPECT_EQ(log.count("[ERROR] Failed to open service control manager"), 1);
  // Uninstall never reports a removal it could not check.
  EXPECT_EQ(
      log.count("[WARNING] Service 'pellavoxserver' does not exist or is already uninstalled."), 0);
}

// A scripted manager: every call succeeds unless `failures` names it (for
// the next `failuresLeft` calls when that names it too, else always), every
// handle handed out is counted until closed, and waits are recorded instead
// of slept.
struct ScriptedManager {
  // Call name to the error code that call returns. A code of 0 names the call but still lets it
  // succeed, because call() returns failure->second.
  std::map<std::string, unsigned long> failures;
  // Failing calls left, counted with a post-decrement: with 2, the first call sees 2 and fails,
  // the second sees 1 and fails, and the third sees 0 and succeeds, as does every later call.
  std::map<std::string, int> failuresLeft;
  // Successes granted before the failure starts: with 2, the first two calls see 2 and 1 and
  // succeed, then every call with 0 or less fails.
  std::map<std::string, int> successesFirst;  // before `failures` applies
  // The state that control and query write into the status they return; it starts stopped.
  unsigned long state = platform::kServiceStopped;
  // The states the service goes through after a stop control, one per
  // later query; empty: stopped at once.
  std::vector<unsigned long> statesAfterStop;
  // The milliseconds of each driver sleep, in order; nothing actually sleeps, so retry loops run
  // at once.
  std::vector<unsigned> sleeps;
  // Raised by each successful open and lowered by each closeHandle; the tests expect 0, meaning
  // every handle handed out was closed.
  int openHandles = 0;
  std::vector<platform::ServiceDefinition> created;
  std::vector<std::string> descriptions;
  std::vector<platform::ServiceFailureAction> failureActions;
  unsigned long resetPeriod = 0;
  // Every driver call by name, in order, failed ones included, since call() records before it
  // decides.
  std::vector<std::string> calls;
  // Every handle is the address of this one int, so the script cannot tell handles apart.
  int token = 0;  // handles point here
  // Set by the first successful stop control; from then on each query moves the state one step
  // along statesAfterStop.
  bool stopping = false;

  // Takes the next state after a stop off the front of the list; once the list is empty, the state
  // stays stopped.
  void nextStateAfterStop() {
    stopping = true;
    if (statesAfterStop.empty()) {
      state = platform::kServiceStopped;
    } else {
      state = statesAfterStop.front();
      statesAfterStop.erase(statesAfterStop.begin());
    }
  }

  // Decides one call: no entry in failures means success, and successesFirst is checked before
  // failuresLeft.
  unsigned long call(const std::string& name) {
    calls.push_back(name);
    auto failure = failures.find(name);
    if (failure == failures.end()) return 0;
    auto first = successesFirst.find(name);
    if (first != successesFirst.end() && first->second-- > 0) return 0;
    auto left = failuresLeft.find(name);
    if (left != failuresLeft.end() && left->second-- <= 0) return 0;
    return failure->second;
  }
  // Only a successful open hands out a handle and counts it, so failed opens leave nothing to
  // close.
  unsigned long open(const std::string& name, platform::ServiceHandle& handle) {
    unsigned long error = call(name);
    if (error == 0) {
      handle = &token;
      ++openHandles;
    }
    return error;
  }

  // Each lambda captures this, so this object must stay in place and outlive the returned driver
  // while that driver is installed.
  platform::ServiceControlDriver driver() {
    platform::ServiceControlDriver d;
    // Never runs the service main function; only the scripted code comes back.
    d.startDispatcher = [this](const std::string&, platform::ServiceMainFunction) {
      return call("dispatcher");
    };
    d.openManager = [this](unsigned long, platform::ServiceHandle& h) {
      return open("manager", h);
    };
    d.openService = [this](platform::ServiceHandle, const std::string&, unsigned long,
                           platform::ServiceHandle& h) { return open("service", h); };
    // The definition is recorded only when the create succeeds, so failed creates leave created
    // empty.
    d.createService = [this](platform::ServiceHandle, const platform::ServiceDefinition& def,
                             platform::ServiceHandle& h) {
      unsigned long error = open("create", h);
      if (error == 0) created.push_back(def);
      return error;
    };
    // The text is recorded even when the call is scripted to fail.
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
    // Only a successful stop control starts the stop sequence, but the current state is written on
    // every outcome.
    d.controlService = [this](platform::ServiceHandle, unsigned long control,
                              platform::ServiceStatus& status) {
      unsigned long error = call("control");
      if (error == 0 && control == platform::kControlStop) nextStateAfterStop();
      status.currentState = state;
      return error;
    };
    // The state advances even when the query is scripted to fail; the error is still returned with
    // the advanced state.
    d.queryStatus = [this](platform::ServiceHandle, platform::ServiceStatus& status) {
      unsigned long error = call("query");
      if (stopping) nextStateAfterStop();
      status.currentState = state;
      return error;
    };
    d.sleep = [this](unsigned milliseconds) { sleeps.push_back(milliseconds); };
    d.deleteService = [this](platform::ServiceHandle) { return call("delete"); };
    d.closeHandle = [this](platform::ServiceHandle) { --openHandles; };
    return d;
  }
};

// Each test gets a fresh ScriptedManager already installed as the driver; TearDown removes it so
// no later test sees a driver that has gone.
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
  // Declared after log_, so the capture already runs when the manager is built; that is why
  // "[INFO] Service manager created" opens the lines checked below.
  ServiceManager manager_;
};

TEST_F(ServiceCommandsTest, InstallRegistersTheQuotedCommandLineAndRecovery) {
  EXPECT_TRUE(manager_.installService(kName, "Pellavox Server"));
  // The success path is expected to call createService exactly once.
  ASSERT_EQ(scm_.created.size(), 1u);
  const platform::ServiceDefinition& def = scm_.created[0];
  EXPECT_EQ(def.name, kName);
  EXPECT_EQ(def.displayName, "Pellavox Server");
  // The executable path is quoted and followed by the --service argument.
  EXPECT_EQ(def.commandLine, "\"" + getExecutablePath() + "\" --service");
  EXPECT_EQ(def.startType, platform::kServiceAutoStart);
  EXPECT_EQ(
      scm_.descriptions,
      std::vector<std::string>{"WebSocket Service for card reader operations and communication"});
  EXPECT_EQ(scm_.resetPeriod, 86400u);
  // Three actions: restart after 5000 ms, a second whose delay is 10000 ms (its type is not
  // checked), and a last one that takes no action.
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
  // The error the failing call returns; 0 makes the named call succeed, as in the uninstall and
  // daemon rows that expect success.
  unsigned long code;
  bool result;
  const char* line;
};

class ServiceCommandBranches : public ServiceCommandsTest,
                               public ::testing::WithParamInterface<Branch> {};

TEST_P(ServiceCommandBranches, ResultAndLine) {
  const Branch& branch = GetParam();
  // No failuresLeft entry is set, so the named call fails every time it is made.
  scm_.failures[branch.failingCall] = branch.code;
  std::string operation = branch.operation;
  bool result = false;
  if (operation == "install") result = manager_.installService(kName, "Pellavox Server");
  if (operation == "uninstall") result = manager_.uninstallService(kName);
  if (operation == "start") result = manager_.startWindowsService(kName);
  if (operation == "stop") result = manager_.stopWindowsService(kName);
  // runAsDaemon goes only through startDispatcher, so "dispatcher" is the only call it can fail
  // on.
  if (operation == "daemon") result = manager_.runAsDaemon();
  EXPECT_EQ(result, branch.result);
  EXPECT_EQ(log_.count(branch.line), 1) << branch.line;
  // Every row, failing or not, must close each handle it opened.
  EXPECT_EQ(scm_.openHandles, 0);
}

// Some failures still yield true, such as an existing service on create (1073) or a failed
// description; each row pins down both the result and its one log line.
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
  // The manager and the service are opened twice before the status query. With statesAfterStop
  // empty, the stop control reports stopped at once, so no query follows it and nothing sleeps.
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
  // Only the service open fails, so the manager open still succeeds.
  scm_.failures["service"] = 1060;
  EXPECT_FALSE(manager_.isServiceInstalled(kName));
  EXPECT_EQ(scm_.openHandles, 0);
}

// A service still marked for deletion: up to five attempts with a 2 s wait
// between two, each numbered; the installation goes on once it is gone.
TEST_F(ServiceCommandsTest, InstallRetriesWhileMarkedForDeletion) {
  struct Case {
    int failedAttempts;
    bool result;
    std::vector<unsigned> sleeps;
  };
  // Waits fall only between attempts: 2 failed creates give two waits and a third create that
  // succeeds, while 5 give four waits and no success.
  for (const Case& c : {Case{2, true, {2000, 2000}}, Case{5, false, {2000, 2000, 2000, 2000}}}) {
    SCOPED_TRACE(c.failedAttempts);
    LogCapture log;
    ScriptedManager scm;
    scm.failures["create"] = 1072;
    scm.failuresLeft["create"] = c.failedAttempts;
    platform::ServiceControlDriver driver = scm.driver();
    // This replaces the fixture's driver for this case only; it is removed again before the checks
    // so the local scm can go out of scope.
    platform::setServiceControlDriver(&driver);
    EXPECT_EQ(manager_.installService(kName, "Pellavox Server"), c.result);
    platform::setServiceControlDriver(nullptr);
    EXPECT_EQ(scm.sleeps, c.sleeps);
    EXPECT_EQ(scm.openHandles, 0);
    for (int attempt = 1; attempt <= 5; ++attempt) {
      std::string line = "[WARNING] Service is marked for deletion, waiting for cleanup (attempt " +
                         std::to_string(attempt) + "/5)";
      EXPECT_EQ(log.count(line), attempt <= c.failedAttempts ? 1 : 0) << line;
    }
    std::vector<std::string> tail = {
        "[ERROR] Failed to install service after 5 attempts. Service may be marked for deletion.",
        "[INFO] Suggestion: Close any open Services console (services.msc) windows and try "
        "again, or restart the system."};
    std::vector<std::string> lines = log.lines();
    // Compares the last two captured lines with the tail; this happens only after five failed
    // attempts.
    bool endsWithTail = lines.size() >= 2 && std::equal(tail.begin(), tail.end(), lines.end() - 2);
    EXPECT_EQ(endsWithTail, !c.result);
    EXPECT_EQ(log.count("[INFO] Windows service installed successfully: pellavoxserver"),
              c.result ? 1 : 0);
  }
}

TEST_F(ServiceCommandsTest, InstallWithoutAdministratorRightsSaysSoInTwoLines) {
  scm_.failures["manager"] = 5;
  EXPECT_FALSE(manager_.installService(kName, "Pellavox Server"));
  EXPECT_EQ(
      log_.lines(),
      (std::vector<std::string>{
          "[INFO] Service manager created", "[INFO] Installing Windows service: pellavoxserver",
          "[ERROR] Access denied. Administrator privileges required to install Windows "
          "service.",
          "[INFO] Please run the command as Administrator (right-click -> Run as "
          "administrator)."}));
  // With the manager refused, createService is never reached.
  EXPECT_TRUE(scm_.created.empty());
}

// Uninstalling a running service stops it first and polls once a second, at
// most 15 times, then deletes it whatever came of the stop.
TEST_F(ServiceCommandsTest, UninstallWaitsForTheStopBoundedly) {
  const unsigned long pending = platform::kServiceStopPending;
  struct Case {
    const char* name;
    std::vector<unsigned long> statesAfterStop;
    // The query that uninstall makes before the stop control counts too, as the call order in
    // UninstallStopsARunningServiceFirst shows: with 2 there is one successful poll, then two
    // waits, then the failing query.
    int queryFailsAfter;  // successful queries before one fails; -1: none fails
    size_t sleeps;
    const char* warning;  // empty: none
  };
  // Stops after two polls: the control takes the first pending, then wait, query (pending), wait,
  // query (stopped), so two waits. The 20 pending states in "never stops" outlast the 15 polls.
  for (const Case& c :
       {Case{"stops after two polls", {pending, pending, platform::kServiceStopped}, -1, 2, ""},
        Case{"never stops", std::vector<unsigned long>(20, pending), -1, 15,
             "[WARNING] Service did not stop in time, proceeding with uninstall anyway"},
        Case{"query fails while waiting", std::vector<unsigned long>(20, pending), 2, 2,
             "[WARNING] Failed to query service status, continuing with uninstall"}}) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    ScriptedManager scm;
    scm.state = platform::kServiceRunning;
    scm.statesAfterStop = c.statesAfterStop;
    if (c.queryFailsAfter >= 0) {
      scm.failures["query"] = 6;
      scm.successesFirst["query"] = c.queryFailsAfter;
    }
    platform::ServiceControlDriver driver = scm.driver();
    platform::setServiceControlDriver(&driver);
    EXPECT_TRUE(manager_.uninstallService(kName));
    platform::setServiceControlDriver(nullptr);
    // Each wait between polls is 1000 ms.
    EXPECT_EQ(scm.sleeps, std::vector<unsigned>(c.sleeps, 1000));
    // Delete is the last call whatever the stop came to.
    EXPECT_EQ(scm.calls.back(), "delete");
    EXPECT_EQ(log.count("[INFO] Stopping service before uninstall"), 1);
    if (*c.warning) {
      EXPECT_EQ(log.count(c.warning), 1);
    }
    EXPECT_EQ(log.count("[INFO] Windows service uninstalled successfully: pellavoxserver"), 1);
    EXPECT_EQ(scm.openHandles, 0);
  }
}

// Decision 7: whether the service exists is the manager's answer. Only "does
// not exist" (1060) ends the uninstallation early; when the manager cannot
// be asked, the uninstallation goes on and meets the real failure.
TEST_F(ServiceCommandsTest, ExistenceIsTheManagersAnswer) {
  struct Case {
    const char* failingCall;
    unsigned long code;
    bool exists;
    const char* line;  // the answer's line, on every path
  };
  for (const Case& c :
       {Case{"", 0, true, "[INFO] Service 'pellavoxserver' exists."},
        Case{"service", 1060, false, "[INFO] Service 'pellavoxserver' does not exist."},
        Case{"service", 5, true, "[INFO] Service 'pellavoxserver' exists."},
        Case{"manager", 5, true, "[INFO] Service 'pellavoxserver' exists."}}) {
    SCOPED_TRACE(std::string(c.failingCall) + " " + std::to_string(c.code));
    LogCapture log;
    ScriptedManager scm;
    // A row with no failing call installs no failure, so every call succeeds.
    if (*c.failingCall) scm.failures[c.failingCall] = c.code;
    platform::ServiceControlDriver driver = scm.driver();
    platform::setServiceControlDriver(&driver);
    // Only a service open failing with 1060 gives false; a refused manager or service open still
    // counts as existing.
    EXPECT_EQ(manager_.checkServiceExists(kName), c.exists);
    platform::setServiceControlDriver(nullptr);
    EXPECT_EQ(log.count(c.line), 1);
    EXPECT_EQ(scm.openHandles, 0);
  }
}

TEST_F(ServiceCommandsTest, UninstallNeverReportsARemovalThatDidNotHappen) {
  // The manager knows the service, the deletion is refused: failure, not
  // "already uninstalled".
  scm_.failures["delete"] = 5;
  // The manager and the service open, so only the refused delete can fail the uninstall.
  EXPECT_FALSE(manager_.uninstallService(kName));
  EXPECT_EQ(log_.count("[ERROR] Access denied. Administrator privileges required to delete "
                       "service 'pellavoxserver'."),
            1);
  EXPECT_EQ(
      log_.count("[WARNING] Service 'pellavoxserver' does not exist or is already uninstalled."),
      0);
}

}  // namespace
