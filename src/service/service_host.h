// The side of the program that talks to the service control manager while it
// runs as a service: the dispatcher hand-over (service_host.cpp), the service
// entry point (service_main.cpp), the control handler
// (service_control_handler.cpp), the status record every report sends
// (service_status.cpp) and the stop thread (service_stop.cpp).
// ServiceManager::runAsDaemon() is the way in.
//
// Three threads touch the host's state: the dispatcher's (the control
// handler), the service entry point's, and the stop thread. All of it lives
// in the one ServiceHost of the process, under its one lock.
#pragma once

#include <memory>
#include <string>

#include "sync/mutex.h"
#include "platform/service_control.h"

class ServiceManager;

// The service entry point in the dispatcher table, run on the thread the
// dispatcher creates for the service. Returns once STOPPED was reported.
void serviceMain(unsigned long argc, char** argv);

// Registered with the dispatcher; runs on the dispatcher's thread.
void serviceControlHandler(unsigned long control);

enum class ReportOutcome { kSent, kSendFailed, kNotInExpectedState };

// The host's process-wide state: the service's name, the status record and
// its check points, and the stop threads' bookkeeping. mutex_ guards every
// member and is held while a report is sent, so reports reach the manager in
// the order the record took them and no check point is used twice. It is
// never held while the manager starts or stops.
class ServiceHost {
 public:
  // Never destroyed: the dispatcher's thread may call in up to the end of
  // the process.
  static ServiceHost& instance();

  ServiceHost(const ServiceHost&) = delete;
  ServiceHost& operator=(const ServiceHost&) = delete;

  // The name in the dispatcher table until the entry point replaces it by
  // the name the dispatcher passes.
  std::string serviceName() const;
  void setServiceName(const std::string& name);

  // --- The status record (service_status.cpp) ---

  // Fills the record with its set-up values (own process, START_PENDING,
  // all controls accepted, wait hint 3000), remembers `handle` for every
  // report and starts the check points again at 1.
  void setUpStatus(platform::ServiceStatusHandle handle);
  // Sets state, Win32 exit code and wait hint; the check point is the next
  // number for the two pending states and 0 otherwise. Sends the record and
  // tells whether the manager took it.
  bool report(unsigned long state, unsigned long win32ExitCode, unsigned long waitHint);
  // report(), made only while the current state is `expected`: a transition
  // another thread has overtaken (a stop that came during the start, a pause
  // that met the end of the service) is not reported.
  ReportOutcome reportFrom(unsigned long expected, unsigned long state,
                           unsigned long win32ExitCode, unsigned long waitHint);
  // Sends the current state, exit code and wait hint again (a pending state
  // takes the next check point).
  bool reportCurrent();

  // --- How a stop control meets the entry point (service_stop.cpp) ---
  //
  // The control handler asks for the stop; a detached thread carries it out
  // on the manager; the entry point waits for every such thread before it
  // reports STOPPED and before anything it owns goes away, and honours a
  // stop that came while it was still starting.

  // A new service life: no stop asked for, none in progress.
  void resetStop();
  // The control handler's part of a stop or shutdown: starts the stop thread
  // on the current manager, or, when the entry point has none yet, leaves
  // the request for takeManager().
  void requestStop();
  // The entry point's manager: ServiceManager::s_instance, or else a new one
  // placed in `owned`. A stop asked for before the manager was there is
  // passed on to it, so its start() will not start anything.
  ServiceManager& takeManager(std::unique_ptr<ServiceManager>& owned);
  // Waits until every stop thread has finished; the Win32 exit code they
  // leave for the final report (0, or 1066 when a stop failed).
  unsigned long waitForStopThreads();

 private:
  ServiceHost();

  bool reportLocked(unsigned long state, unsigned long win32ExitCode, unsigned long waitHint)
      REQUIRES(mutex_);
  // Body of the detached thread a stop or shutdown control starts.
  void runStopThread();
  void finishStopThread(unsigned long win32ExitCode);

  mutable Mutex mutex_;
  CondVar stopFinished_{mutex_};  // a stop thread finished

  std::string serviceName_ GUARDED_BY(mutex_);

  // The handle the control handler was registered with; null before.
  platform::ServiceStatusHandle statusHandle_ GUARDED_BY(mutex_) = nullptr;
  // The state reported to the service control manager; every report sends
  // the whole record.
  platform::ServiceStatus status_ GUARDED_BY(mutex_);
  // The next check point; only START_PENDING and STOP_PENDING reports use one.
  unsigned long checkPoint_ GUARDED_BY(mutex_) = 1;

  // Also decides, under mutex_, between "a stop thread acts on s_instance"
  // and "the entry point acts on its new manager".
  bool stopRequested_ GUARDED_BY(mutex_) = false;
  int stopThreadsRunning_ GUARDED_BY(mutex_) = 0;
  unsigned long stopExitCode_ GUARDED_BY(mutex_) = 0;
};
