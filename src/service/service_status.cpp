// The status part of ServiceHost: the record the dispatcher's thread, the
// service entry point's thread and the stop thread all report. Every change
// of status_ or checkPoint_, and the report that sends it, happens under
// the host's mutex_.
#include <mutex>

#include "service/service_host.h"

namespace {

bool isPending(unsigned long state) {
  return state == platform::kServiceStartPending || state == platform::kServiceStopPending;
}

}  // namespace

// Requires mutex_.
bool ServiceHost::reportLocked(unsigned long state, unsigned long win32ExitCode,
                               unsigned long waitHint) {
  status_.currentState = state;
  status_.win32ExitCode = win32ExitCode;
  status_.waitHint = waitHint;
  status_.checkPoint = isPending(state) ? checkPoint_++ : 0;
  return platform::setServiceStatus(statusHandle_, status_);
}

void ServiceHost::setUpStatus(platform::ServiceStatusHandle handle) {
  MutexLock lock(mutex_);
  statusHandle_ = handle;
  status_ = platform::ServiceStatus();
  status_.serviceType = platform::kServiceWin32OwnProcess;
  status_.currentState = platform::kServiceStartPending;
  status_.controlsAccepted =
      platform::kAcceptStop | platform::kAcceptPauseContinue | platform::kAcceptShutdown;
  status_.waitHint = 3000;
  checkPoint_ = 1;
}

bool ServiceHost::report(unsigned long state, unsigned long win32ExitCode,
                         unsigned long waitHint) {
  MutexLock lock(mutex_);
  return reportLocked(state, win32ExitCode, waitHint);
}

ReportOutcome ServiceHost::reportFrom(unsigned long expected, unsigned long state,
                                      unsigned long win32ExitCode, unsigned long waitHint) {
  MutexLock lock(mutex_);
  if (status_.currentState != expected) return ReportOutcome::kNotInExpectedState;
  return reportLocked(state, win32ExitCode, waitHint) ? ReportOutcome::kSent
                                                      : ReportOutcome::kSendFailed;
}

bool ServiceHost::reportCurrent() {
  MutexLock lock(mutex_);
  return reportLocked(status_.currentState, status_.win32ExitCode, status_.waitHint);
}
