#include "service/service_status.h"

#include <mutex>

#include "service/service_host.h"

platform::ServiceStatusHandle g_statusHandle = nullptr;
platform::ServiceStatus g_serviceStatus;
unsigned long g_checkPoint = 1;

namespace {

// Guards g_statusHandle, g_serviceStatus and g_checkPoint, and is held while
// a report is sent.
std::mutex g_statusMutex;

bool isPending(unsigned long state) {
  return state == platform::kServiceStartPending || state == platform::kServiceStopPending;
}

// Requires g_statusMutex.
bool reportLocked(unsigned long state, unsigned long win32ExitCode, unsigned long waitHint) {
  g_serviceStatus.currentState = state;
  g_serviceStatus.win32ExitCode = win32ExitCode;
  g_serviceStatus.waitHint = waitHint;
  g_serviceStatus.checkPoint = isPending(state) ? g_checkPoint++ : 0;
  return platform::setServiceStatus(g_statusHandle, g_serviceStatus);
}

}  // namespace

void setUpServiceStatus(platform::ServiceStatusHandle handle) {
  std::lock_guard<std::mutex> lock(g_statusMutex);
  g_statusHandle = handle;
  g_serviceStatus = platform::ServiceStatus();
  g_serviceStatus.serviceType = platform::kServiceWin32OwnProcess;
  g_serviceStatus.currentState = platform::kServiceStartPending;
  g_serviceStatus.controlsAccepted =
      platform::kAcceptStop | platform::kAcceptPauseContinue | platform::kAcceptShutdown;
  g_serviceStatus.waitHint = 3000;
  g_checkPoint = 1;
}

bool reportServiceStatus(unsigned long state, unsigned long win32ExitCode, unsigned long waitHint) {
  std::lock_guard<std::mutex> lock(g_statusMutex);
  return reportLocked(state, win32ExitCode, waitHint);
}

ReportOutcome reportServiceStatusFrom(unsigned long expected, unsigned long state,
                                      unsigned long win32ExitCode, unsigned long waitHint) {
  std::lock_guard<std::mutex> lock(g_statusMutex);
  if (g_serviceStatus.currentState != expected) return ReportOutcome::kNotInExpectedState;
  return reportLocked(state, win32ExitCode, waitHint) ? ReportOutcome::kSent
                                                      : ReportOutcome::kSendFailed;
}

bool reportCurrentServiceStatus() {
  std::lock_guard<std::mutex> lock(g_statusMutex);
  return reportLocked(g_serviceStatus.currentState, g_serviceStatus.win32ExitCode,
                      g_serviceStatus.waitHint);
}
