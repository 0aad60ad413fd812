// The control handler: runs on the dispatcher's thread and returns at once;
// the long work of a stop happens on a thread of its own (service_stop.cpp).
// It keeps no state: what it reads and reports is the ServiceHost's, under
// the host's lock, one call at a time.
#include <string>

#include "log/logger.h"
#include "service/service_host.h"

namespace {

void handleStop() {
  Logger& log = Logger::instance();
  log.info("Service stop/shutdown requested");
  ServiceHost& host = ServiceHost::instance();
  if (!host.report(platform::kServiceStopPending, 0, 30000)) {
    log.error("Failed to set SERVICE_STOP_PENDING status");
  }
  host.requestStop();
}

// Reports `from` -> `to`; false when the state was no longer `from`.
bool reportTransition(unsigned long from, unsigned long to, unsigned long waitHint,
                      const char* failureLine) {
  ReportOutcome outcome = ServiceHost::instance().reportFrom(from, to, 0, waitHint);
  if (outcome == ReportOutcome::kSendFailed) Logger::instance().error(failureLine);
  return outcome != ReportOutcome::kNotInExpectedState;
}

// Pause and continue change only the reported state: the server goes on
// serving its clients.
void handlePause() {
  Logger& log = Logger::instance();
  log.info("Service pause requested");
  if (!reportTransition(platform::kServiceRunning, platform::kServicePausePending, 1000,
                        "Failed to set SERVICE_PAUSE_PENDING status")) {
    log.warning("Service pause requested but service is not running");
    return;
  }
  if (!reportTransition(platform::kServicePausePending, platform::kServicePaused, 0,
                        "Failed to set SERVICE_PAUSED status")) {
    return;  // the service ended meanwhile
  }
  log.info("Service paused");
}

void handleContinue() {
  Logger& log = Logger::instance();
  log.info("Service continue requested");
  if (!reportTransition(platform::kServicePaused, platform::kServiceContinuePending, 1000,
                        "Failed to set SERVICE_CONTINUE_PENDING status")) {
    log.warning("Service continue requested but service is not paused");
    return;
  }
  if (!reportTransition(platform::kServiceContinuePending, platform::kServiceRunning, 0,
                        "Failed to set SERVICE_RUNNING status")) {
    return;
  }
  log.info("Service continued");
}

}  // namespace

void serviceControlHandler(unsigned long control) {
  Logger& log = Logger::instance();
  log.info("Windows service control handler called with: " + std::to_string(control));
  switch (control) {
    case platform::kControlStop:
    case platform::kControlShutdown:
      handleStop();
      break;
    case platform::kControlPause:
      handlePause();
      break;
    case platform::kControlContinue:
      handleContinue();
      break;
    case platform::kControlInterrogate:
      log.debug("Service status interrogation requested");
      if (!ServiceHost::instance().reportCurrent()) {
        log.error("Failed to report current service status");
      }
      break;
    default:
      log.warning("Unhandled service control code: " + std::to_string(control));
      ServiceHost::instance().reportCurrent();
      break;
  }
}
