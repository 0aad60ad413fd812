#include "service/service_host.h"

#include "log/logger.h"
#include "platform/process.h"
#include "platform/service_control.h"
#include "service/service_manager.h"

std::string g_serviceName = "WebSocketService";

void serviceMain(unsigned long argc, char** argv) {
  // Only a service control manager calls this; none exists in a console run,
  // and this build does not yet host the service life (status reports,
  // controls), so it says so and returns, which ends the dispatcher.
  (void)argc;
  (void)argv;
  Logger::instance().error("Service entry point called, but this build cannot run as a service");
}

bool ServiceManager::runAsDaemon() {
  Logger& log = Logger::instance();
  log.info("Running as daemon/service...");
  log.info("Starting Windows service control dispatcher...");
  if (platform::startServiceDispatcher(g_serviceName, serviceMain)) {
    log.info("Service control dispatcher started successfully");
    return true;
  }
  unsigned long error = platform::lastServiceError();
  if (error != platform::kErrorNotStartedByServiceManager) {
    log.error("StartServiceCtrlDispatcher failed with error: " + std::to_string(error));
    return false;
  }

  // Typed at a console: run here as the foreground mode does.
  log.info("Not running as service, switching to foreground mode");
  if (!start()) return false;
  while (isRunning()) platform::sleepMilliseconds(100);
  return true;
}
