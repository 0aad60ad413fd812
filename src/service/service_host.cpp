// The hand-over to the service control dispatcher, and the foreground run
// when the process was not started by the service control manager.
#include "service/service_host.h"

#include "log/logger.h"
#include "platform/process.h"
#include "platform/service_control.h"
#include "service/service_manager.h"

std::string g_serviceName = "WebSocketService";

bool ServiceManager::runAsDaemon() {
  Logger& log = Logger::instance();
  log.info("Running as daemon/service...");
  // The table keeps its own copy: the entry point renames g_serviceName
  // while the dispatcher still holds the table.
  const std::string tableName = g_serviceName;
  log.info("Starting Windows service control dispatcher...");
  if (platform::startServiceDispatcher(tableName, serviceMain)) {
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
