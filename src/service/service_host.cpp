// The hand-over to the service control dispatcher, the foreground run when
// the process was not started by the service control manager, and the
// host's name (the rest of ServiceHost is in service_status.cpp and
// service_stop.cpp). Every member of ServiceHost is read and written under
// its mutex_.
#include "service/service_host.h"

#include <chrono>

#include "log/logger.h"
#include "platform/service_control.h"
#include "service/service_manager.h"

ServiceHost::ServiceHost() : serviceName_("WebSocketService") {}

ServiceHost& ServiceHost::instance() {
  static ServiceHost* host = new ServiceHost;
  return *host;
}

std::string ServiceHost::serviceName() const {
  MutexLock lock(mutex_);
  return serviceName_;
}

void ServiceHost::setServiceName(const std::string& name) {
  MutexLock lock(mutex_);
  serviceName_ = name;
}

bool ServiceManager::runAsDaemon() {
  Logger& log = Logger::instance();
  log.info("Running as daemon/service...");
  // The table keeps its own copy: the entry point renames the service
  // while the dispatcher still holds the table.
  const std::string tableName = ServiceHost::instance().serviceName();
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
  while (waitWhileRunning(std::chrono::milliseconds(100))) {
  }
  return true;
}
