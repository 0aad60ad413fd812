// Plays the service control manager's side of a service process against the
// POSIX stand-in, as Windows does it: the dispatcher runs the service entry
// point on a thread of its own and delivers controls to the registered
// handler on the dispatcher's thread; every status report is recorded; a
// chosen call fails with a chosen code.
//
//   PlayedServiceManager scm;                 // installs itself as driver
//   std::thread process([&] { manager.runAsDaemon(); });
//   scm.waitForState(platform::kServiceRunning);
//   scm.sendControl(platform::kControlStop);  // returns once handled
//   process.join();                           // the dispatcher returned
//   scm.reports();                            // every report, in order
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/service_control.h"
#include "platform/service_control_driver.h"

// The fields of one report a test looks at.
struct Report {
  unsigned long state = 0;
  unsigned long checkPoint = 0;
  unsigned long waitHint = 0;
  unsigned long win32ExitCode = 0;
  bool operator==(const Report& other) const {
    return state == other.state && checkPoint == other.checkPoint && waitHint == other.waitHint &&
           win32ExitCode == other.win32ExitCode;
  }
};
std::ostream& operator<<(std::ostream& out, const Report& report);

class PlayedServiceManager {
 public:
  // Calls that can be made to fail.
  static constexpr const char* kDispatcher = "dispatcher";
  static constexpr const char* kRegisterHandler = "registerHandler";
  static constexpr const char* kSetStatus = "setStatus";

  // One service life per object.
  PlayedServiceManager();
  // Removes the driver; joins the service's thread.
  ~PlayedServiceManager();
  PlayedServiceManager(const PlayedServiceManager&) = delete;
  PlayedServiceManager& operator=(const PlayedServiceManager&) = delete;

  // Waits until the service entry point has returned (the dispatcher may
  // return before, as soon as STOPPED is reported).
  void joinService();

  // Every later call of `call` fails with `code`.
  void fail(const std::string& call, unsigned long code);
  // The arguments the dispatcher passes to the entry point; by default the
  // installed name, as Windows does. Empty: argc 0.
  void setServiceArguments(std::vector<std::string> arguments);

  // Delivers `control` on the dispatcher's thread and waits until the
  // handler has returned. False when no handler took it in time.
  bool sendControl(unsigned long control);
  // Delivers `control` as soon as a report for which `when` holds is made
  // (it does not wait for the handler, as a manager does not).
  void sendControlAfter(std::function<bool(const Report&)> when, unsigned long control);

  // Runs `observer` on every report, on the reporting thread, before the
  // report is recorded (to look at the service at that moment).
  void observeReports(std::function<void(const Report&)> observer);

  // Waits until a report for which `what` holds was made; false at the deadline.
  bool waitForReport(std::function<bool(const Report&)> what, int timeoutMs = 30000);
  bool waitForState(unsigned long state, int timeoutMs = 30000);

  std::vector<Report> reports() const;
  // The whole records as sent (type and accepted controls included).
  std::vector<platform::ServiceStatus> records() const;
  std::string dispatcherTableName() const;
  std::string registeredName() const;
  // Reports the handle did not come from registerHandler.
  int reportsWithForeignHandle() const;

 private:
  unsigned long failure(const std::string& call) const;  // requires mutex_
  unsigned long runDispatcher(const std::string& tableName, platform::ServiceMainFunction entry);
  unsigned long registerHandler(const std::string& name, platform::ServiceControlHandler handler,
                                platform::ServiceStatusHandle& handle);
  unsigned long setStatus(platform::ServiceStatusHandle handle,
                          const platform::ServiceStatus& status);

  platform::ServiceControlDriver driver_;

  // Guards everything below; never held while the handler or the entry
  // point runs.
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, unsigned long> failures_;
  std::vector<std::string> arguments_{"pellavoxserver"};
  std::string tableName_;
  std::string registeredName_;
  platform::ServiceControlHandler handler_ = nullptr;
  std::vector<unsigned long> pendingControls_;
  unsigned long controlsDelivered_ = 0;
  unsigned long controlsQueued_ = 0;
  std::vector<platform::ServiceStatus> records_;
  int foreignHandleReports_ = 0;
  bool serviceStopped_ = false;  // STOPPED reported, or the entry point returned
  bool dispatcherDone_ = false;  // no control is delivered any more
  std::function<void(const Report&)> observer_;
  std::vector<std::pair<std::function<bool(const Report&)>, unsigned long>> triggers_;
  std::thread serviceThread_;
  int handleToken_ = 0;  // the status handle points here
};
