// The commands that install, uninstall, start and stop the gateway's service
// through the service control manager. Each opens the handles it needs and
// closes them before it returns; only uninstalling waits for the service.
#include <string>
#include <vector>

#include "files/paths.h"
#include "log/logger.h"
#include "platform/service_control.h"
#include "service/service_manager.h"

namespace {

// Five attempts with a two-second pause between them, and none after the last, give about eight
// seconds for a service marked for deletion to go away.
constexpr int kInstallAttempts = 5;
constexpr unsigned kInstallRetryDelayMs = 2000;
// Fifteen polls one second apart limit the wait for a stop before uninstalling to roughly fifteen
// seconds.
constexpr int kStopWaitPolls = 15;
constexpr unsigned kStopWaitPollMs = 1000;
// A reset period of one day: the service control manager sets the failure count back to zero after
// a day with no failures.
constexpr unsigned long kFailureResetPeriodSeconds = 86400;
const char kServiceDescription[] = "WebSocket Service for card reader operations and communication";
const char kRunAsAdministrator[] =
    "Please run the command as Administrator (right-click -> Run as administrator).";
const char kUninstallAccessHint[] =
    "If the service doesn't exist, this is expected behavior. If it does exist, please run as "
    "Administrator.";

// Error codes are logged as plain decimal numbers.
std::string code(unsigned long error) { return std::to_string(error); }

// Closes a manager or service handle when the scope ends.
class HandleCloser {
 public:
  explicit HandleCloser(platform::ServiceHandle handle) : handle_(handle) {}
  // Each closer is built only after its handle has been checked for null, so every handle opened
  // in this file is closed on every return path.
  ~HandleCloser() { platform::closeServiceHandle(handle_); }
  // Copying is deleted, so two closers can never close the same handle.
  HandleCloser(const HandleCloser&) = delete;
  HandleCloser& operator=(const HandleCloser&) = delete;

 private:
  platform::ServiceHandle handle_;
};

// Creates the service, retrying while an earlier one is still marked for
// deletion. Null when it was not created; `alreadyExists` tells the one
// failure that counts as installed.
platform::ServiceHandle createWithRetries(platform::ServiceHandle manager,
                                          const platform::ServiceDefinition& definition,
                                          bool& alreadyExists) {
  Logger& log = Logger::instance();
  // Cleared first, so every return except the "already exists" one leaves it false.
  alreadyExists = false;
  for (int attempt = 1; attempt <= kInstallAttempts; ++attempt) {
    platform::ServiceHandle service = platform::createService(manager, definition);
    if (service != nullptr) return service;
    unsigned long error = platform::lastServiceError();
    // An existing service ends the loop at once, and installService then reports success without
    // setting the description or failure actions again.
    if (error == platform::kErrorServiceExists) {
      log.warning("Service already exists: " + definition.name);
      alreadyExists = true;
      return nullptr;
    }
    // Only "marked for deletion" is retried; any other error ends the loop on the first attempt.
    if (error != platform::kErrorServiceMarkedForDelete) {
      log.error("Failed to create service: " + code(error));
      return nullptr;
    }
    log.warning("Service is marked for deletion, waiting for cleanup (attempt " +
                std::to_string(attempt) + "/" + std::to_string(kInstallAttempts) + ")");
    // No pause after the last attempt, because the loop ends there anyway.
    if (attempt < kInstallAttempts) platform::sleepBetweenServiceCalls(kInstallRetryDelayMs);
  }
  log.error("Failed to install service after " + std::to_string(kInstallAttempts) +
            " attempts. Service may be marked for deletion.");
  log.info(
      "Suggestion: Close any open Services console (services.msc) windows and try again, or "
      "restart the system.");
  return nullptr;
}

// Stops a running service before it is deleted, waiting a bounded time.
void stopBeforeUninstall(platform::ServiceHandle service) {
  Logger& log = Logger::instance();
  platform::ServiceStatus status;
  // When the status cannot be read, the service is deleted without being stopped first.
  if (!platform::queryServiceStatus(service, status)) return;
  if (status.currentState == platform::kServiceStopped) return;
  log.info("Stopping service before uninstall");
  platform::controlService(service, platform::kControlStop, status);
  // Ends as soon as a poll reads STOPPED, or after kStopWaitPolls polls, whichever comes first.
  for (int poll = 0; poll < kStopWaitPolls && status.currentState != platform::kServiceStopped;
       ++poll) {
    platform::sleepBetweenServiceCalls(kStopWaitPollMs);
    if (!platform::queryServiceStatus(service, status)) {
      log.warning("Failed to query service status, continuing with uninstall");
      break;
    }
  }
  // Uninstalling continues either way; this only records that the service was still running when
  // it was deleted.
  if (status.currentState != platform::kServiceStopped) {
    log.warning("Service did not stop in time, proceeding with uninstall anyway");
  }
}

void logDeleteFailure(const std::string& serviceName, unsigned long error) {
  Logger& log = Logger::instance();
  if (error == platform::kErrorAccessDenied) {
    log.error("Access denied. Administrator privileges required to delete service '" + serviceName +
              "'.");
    log.info(kRunAsAdministrator);
  } else if (error == platform::kErrorServiceMarkedForDelete) {
    log.warning("Service '" + serviceName + "' is already marked for deletion.");
    log.info(
        "The service will be removed when all handles are closed. Please close any open "
        "Services console (services.msc) windows.");
  } else {
    log.error("Failed to delete service '" + serviceName + "'. Error code: " + code(error));
  }
}

// Asked of the service control manager itself. When the manager cannot be
// asked, the service is taken to exist, so that the caller's own calls meet
// the real failure instead of reporting a removal that did not happen.
bool askServiceExists(const std::string& serviceName) {
  platform::ServiceHandle manager = platform::openServiceManager(platform::kManagerConnect);
  if (manager == nullptr) return true;
  HandleCloser closeManager(manager);
  platform::ServiceHandle service =
      platform::openService(manager, serviceName, platform::kServiceQueryStatus);
  // Only "does not exist" counts as absent; access denied or any other failure counts as existing.
  if (service == nullptr && platform::lastServiceError() == platform::kErrorServiceDoesNotExist)
    return false;
  platform::closeServiceHandle(service);
  return true;
}

}  // namespace

bool ServiceManager::installService(const std::string& serviceName,
                                    const std::string& displayName) {
  Logger& log = Logger::instance();
  log.info("Installing Windows service: " + serviceName);
  // Creating a service needs create rights on the manager, not just connect rights, which is why a
  // non-administrator fails here.
  platform::ServiceHandle manager = platform::openServiceManager(platform::kManagerCreateService);
  if (manager == nullptr) {
    unsigned long error = platform::lastServiceError();
    if (error == platform::kErrorAccessDenied) {
      log.error("Access denied. Administrator privileges required to install Windows service.");
      log.info(kRunAsAdministrator);
    } else {
      log.error("Failed to open service control manager. Error code: " + code(error));
    }
    return false;
  }
  HandleCloser closeManager(manager);

  platform::ServiceDefinition definition;
  definition.name = serviceName;
  definition.displayName = displayName;
  // The service runs this same executable with --service.
  std::string executablePath = getExecutablePath();
  // Quoted, so a path with blanks stays one word.
  definition.commandLine = "\"" + executablePath + "\" --service";
  log.info("Service executable path: " + executablePath);
  log.info("Service command line: " + definition.commandLine);

  bool alreadyExists = false;
  platform::ServiceHandle service = createWithRetries(manager, definition, alreadyExists);
  // When the service already existed this returns true; on any other failure it returns false.
  if (service == nullptr) return alreadyExists;
  HandleCloser closeService(service);

  // A failure to set the description or failure actions is only a warning, and the install still
  // counts as successful.
  if (!platform::setServiceDescription(service, kServiceDescription)) {
    log.warning("Failed to set service description: " + code(platform::lastServiceError()));
  }
  // Restart after 5 s on the first failure and after 10 s on the second; third and later failures
  // within the reset period get no action.
  const std::vector<platform::ServiceFailureAction> actions = {
      {platform::kFailureActionRestart, 5000},
      {platform::kFailureActionRestart, 10000},
      {platform::kFailureActionNone, 0}};
  if (!platform::setServiceFailureActions(service, kFailureResetPeriodSeconds, actions)) {
    log.warning("Failed to set service failure actions: " + code(platform::lastServiceError()));
  }
  log.info("Windows service installed successfully: " + serviceName);
  log.info("Service configured with auto-start and failure recovery actions");
  return true;
}

bool ServiceManager::checkServiceExists(const std::string& serviceName) {
  bool exists = askServiceExists(serviceName);
  Logger::instance().info("Service '" + serviceName + (exists ? "' exists." : "' does not exist."));
  return exists;
}

bool ServiceManager::uninstallService(const std::string& serviceName) {
  Logger& log = Logger::instance();
  log.info("Uninstalling Windows service: " + serviceName);
  // A missing service counts as uninstalled, so running uninstall twice succeeds both times.
  if (!checkServiceExists(serviceName)) {
    log.warning("Service '" + serviceName + "' does not exist or is already uninstalled.");
    return true;
  }
  platform::ServiceHandle manager = platform::openServiceManager(platform::kManagerConnect);
  if (manager == nullptr) {
    unsigned long error = platform::lastServiceError();
    // Access denied here is taken as success, with a hint, because it cannot tell a missing
    // service apart from missing rights.
    if (error == platform::kErrorAccessDenied) {
      log.warning(
          "Access denied when trying to uninstall service. This may indicate the service "
          "doesn't actually exist or requires administrator privileges.");
      log.info(kUninstallAccessHint);
      return true;
    }
    log.error("Failed to open service control manager. Error code: " + code(error));
    return false;
  }
  HandleCloser closeManager(manager);

  // Stop and query rights are requested along with delete, because stopBeforeUninstall uses this
  // same handle.
  platform::ServiceHandle service = platform::openService(
      manager, serviceName,
      platform::kServiceDelete | platform::kServiceStop | platform::kServiceQueryStatus);
  if (service == nullptr) {
    unsigned long error = platform::lastServiceError();
    if (error == platform::kErrorAccessDenied) {
      log.warning(
          "Access denied when trying to open service for deletion. This may indicate the "
          "service doesn't actually exist or requires administrator privileges.");
      log.info(kUninstallAccessHint);
      return true;
    }
    if (error == platform::kErrorServiceDoesNotExist) {
      log.info("Service '" + serviceName + "' does not exist - already uninstalled.");
      return true;
    }
    log.error("Failed to open service '" + serviceName +
              "' for deletion. Error code: " + code(error));
    return false;
  }
  HandleCloser closeService(service);

  // The service is stopped before it is deleted, and deletion goes ahead even if the stop did not
  // finish in time.
  stopBeforeUninstall(service);
  if (!platform::deleteService(service)) {
    logDeleteFailure(serviceName, platform::lastServiceError());
    return false;
  }
  log.info("Windows service uninstalled successfully: " + serviceName);
  return true;
}

bool ServiceManager::startWindowsService(const std::string& serviceName) {
  Logger& log = Logger::instance();
  log.info("Starting Windows service: " + serviceName);
  platform::ServiceHandle manager = platform::openServiceManager(platform::kManagerConnect);
  if (manager == nullptr) {
    unsigned long error = platform::lastServiceError();
    log.error("Failed to open service control manager. Error code: " + code(error));
    // The general failure line is logged before the access-denied advice, so an access problem
    // gets both lines.
    if (error == platform::kErrorAccessDenied) {
      log.error("Access denied. Administrator privileges required to start Windows service.");
      log.info(kRunAsAdministrator);
    }
    return false;
  }
  HandleCloser closeManager(manager);

  platform::ServiceHandle service =
      platform::openService(manager, serviceName, platform::kServiceStart);
  if (service == nullptr) {
    log.error("Failed to open service: " + serviceName +
              ". Error code: " + code(platform::lastServiceError()));
    return false;
  }
  HandleCloser closeService(service);

  if (platform::startService(service)) {
    log.info("Windows service started successfully: " + serviceName);
    return true;
  }
  unsigned long error = platform::lastServiceError();
  // An already running service counts as started.
  if (error == platform::kErrorServiceAlreadyRunning) {
    log.warning("Service is already running: " + serviceName);
    return true;
  }
  // A disabled service cannot be started by this command; it has to be enabled first.
  if (error == platform::kErrorServiceDisabled) {
    log.error("Service is disabled: " + serviceName + ". Error code: " + code(error));
    log.info("Please enable the service in Windows Services console.");
    return false;
  }
  log.error("Failed to start service: " + serviceName + ". Error code: " + code(error));
  return false;
}

bool ServiceManager::stopWindowsService(const std::string& serviceName) {
  Logger& log = Logger::instance();
  log.info("Stopping Windows service: " + serviceName);
  platform::ServiceHandle manager = platform::openServiceManager(platform::kManagerConnect);
  if (manager == nullptr) {
    log.error("Failed to open service control manager");
    return false;
  }
  HandleCloser closeManager(manager);

  platform::ServiceHandle service = platform::openService(
      manager, serviceName, platform::kServiceStop | platform::kServiceQueryStatus);
  if (service == nullptr) {
    log.error("Failed to open service: " + serviceName);
    return false;
  }
  HandleCloser closeService(service);

  platform::ServiceStatus status;
  // Succeeds as soon as the stop control is accepted; unlike uninstalling, it does not wait for
  // the service to reach STOPPED.
  if (platform::controlService(service, platform::kControlStop, status)) {
    log.info("Windows service stopped successfully: " + serviceName);
    return true;
  }
  unsigned long error = platform::lastServiceError();
  // A service that was not running counts as stopped.
  if (error == platform::kErrorServiceNotActive) {
    log.warning("Service is not running: " + serviceName);
    return true;
  }
  log.error("Failed to stop service: " + code(error));
  return false;
}

bool ServiceManager::isServiceInstalled(const std::string& serviceName) {
  platform::ServiceHandle manager = platform::openServiceManager(platform::kManagerConnect);
  // Failing to reach the manager reads as "not installed", the opposite of askServiceExists.
  if (manager == nullptr) return false;
  HandleCloser closeManager(manager);
  platform::ServiceHandle service =
      platform::openService(manager, serviceName, platform::kServiceQueryStatus);
  platform::closeServiceHandle(service);
  // Any failure to open the service, access denied included, reads as not installed.
  return service != nullptr;
}

bool ServiceManager::isServiceRunning(const std::string& serviceName) {
  platform::ServiceHandle manager = platform::openServiceManager(platform::kManagerConnect);
  if (manager == nullptr) return false;
  HandleCloser closeManager(manager);
  platform::ServiceHandle service =
      platform::openService(manager, serviceName, platform::kServiceQueryStatus);
  if (service == nullptr) return false;
  HandleCloser closeService(service);
  platform::ServiceStatus status;
  // Only RUNNING counts; paused or pending states, or a status that cannot be read, all give
  // false.
  return platform::queryServiceStatus(service, status) &&
         status.currentState == platform::kServiceRunning;
}
