// The service entry point: sets the logger up from the executable's
// configuration, registers the control handler, starts the manager while
// reporting its progress, waits while it runs, and reports STOPPED last.
// Its only state of the process is the ServiceHost's (name, status, stops),
// reached under the host's lock; the manager is waited on through
// s_instance, under the lock of the manager's run end.
#include <chrono>
#include <exception>
#include <memory>
#include <string>

#include "files/paths.h"
#include "log/logger.h"
#include "service/service_host.h"
#include "service/service_manager.h"

namespace {

const char kDefaultServiceName[] = "WebSocketService";

// A service has no console and its current directory is the system's, so
// its log and configuration are found beside the executable. Returns the
// configuration file's path.
std::string setUpServiceLogging() {
  Logger& log = Logger::instance();
  std::string logDirectory = getLogDirectory();
  std::string logFile = joinPath(logDirectory, "websocket_service.log");
  log.info("=== Windows Service Main Function Started ===");
  log.info("Log directory: " + logDirectory);
  log.info("Default log file: " + logFile);
  std::string configDirectory = getConfigDirectory();
  std::string configFile = joinPath(configDirectory, "server.conf");
  log.info("Config directory: " + configDirectory);
  log.info("Config file path: " + configFile);

  if (fileExists(configFile)) {
    log.info("Loading configuration from file...");
    if (log.initializeFromConfigFile(configFile)) {
      log.info("Logger initialized from config file");
      return configFile;
    }
    log.warning("Failed to initialize logger from config file, using default");
  } else {
    log.warning("Configuration file not found: " + configFile);
  }
  log.initialize(logFile, LogLevel::INFO);
  log.info("Logger initialized with default settings");
  return configFile;
}

// The name the control handler is registered under.
std::string takeServiceName(unsigned long argc, char** argv) {
  bool given = argc != 0 && argv != nullptr && argv[0] != nullptr;
  std::string name = given ? argv[0] : kDefaultServiceName;
  ServiceHost::instance().setServiceName(name);
  Logger::instance().info((given ? "Service name: " : "Using default service name: ") + name);
  return name;
}

// Until the manager reports RUNNING. False when the service did not come up
// (the caller reports STOPPED with 1066); true also when a stop came during
// the start, which then ends the service without it having run.
bool startService(ServiceManager& manager, const std::string& configFile) {
  Logger& log = Logger::instance();
  log.info("Reporting service start progress...");
  // Once a stop control has reported STOP_PENDING, no report of the start
  // may take the service back to START_PENDING or RUNNING.
  ServiceHost& host = ServiceHost::instance();
  host.reportFrom(platform::kServiceStartPending, platform::kServiceStartPending, 0, 2000);

  log.info("Initializing service...");
  if (!manager.initialize(configFile)) {
    log.error("Failed to initialize service");
    return false;
  }
  log.info("Service initialized successfully");
  log.info("Reporting initialization complete...");
  host.reportFrom(platform::kServiceStartPending, platform::kServiceStartPending, 0, 1000);

  log.info("Starting service...");
  if (!manager.start()) {
    log.error("Failed to start service");
    return false;
  }
  // start() returns true without starting when a stop came first.
  if (!manager.isRunning()) return true;
  log.info("ServiceMain started successfully");
  log.info("Setting service status to RUNNING...");
  host.reportFrom(platform::kServiceStartPending, platform::kServiceRunning, 0, 0);
  return true;
}

// Until the manager of the process stops, or goes. Wakes at once when its
// running flag falls, and every 100 ms to look at s_instance again.
void runUntilStopped() {
  Logger::instance().info("Entering service main loop...");
  while (ServiceManager::waitWhileInstanceRuns(std::chrono::milliseconds(100))) {
  }
}

// Steps that may throw: the manager's start-up and the wait while it runs.
// Returns the Win32 exit code of a failed start (1066), or 0.
unsigned long runService(const std::string& configFile, std::unique_ptr<ServiceManager>& owned) {
  Logger& log = Logger::instance();
  try {
    log.info("Creating service manager instance...");
    ServiceManager& manager = ServiceHost::instance().takeManager(owned);
    if (!startService(manager, configFile)) return platform::kErrorServiceSpecificError;
    if (manager.isRunning()) runUntilStopped();
    return 0;
  } catch (const std::exception& e) {
    log.error(std::string("Service exception: ") + e.what());
  } catch (...) {
    log.error("Unknown service exception occurred");
  }
  return platform::kErrorServiceSpecificError;
}

}  // namespace

void serviceMain(unsigned long argc, char** argv) {
  Logger& log = Logger::instance();
  ServiceHost& host = ServiceHost::instance();
  std::string configFile = setUpServiceLogging();
  log.info("Windows service main function called");
  std::string serviceName = takeServiceName(argc, argv);
  host.resetStop();

  log.info("Registering service control handler...");
  platform::ServiceStatusHandle handle =
      platform::registerServiceControlHandler(serviceName, serviceControlHandler);
  if (handle == nullptr) {
    log.error("Failed to register service control handler. Error: " +
              std::to_string(platform::lastServiceError()));
    return;
  }
  log.info("Initializing service status...");
  host.setUpStatus(handle);
  log.info("Reporting initial service status...");
  if (!host.report(platform::kServiceStartPending, 0, 3000)) {
    log.error("Failed to set initial service status");
    return;
  }

  std::unique_ptr<ServiceManager> owned;
  unsigned long win32ExitCode = runService(configFile, owned);
  // A stop thread may still be inside stop(): STOPPED, the release of the
  // manager and with them the dispatcher's return all wait for it.
  unsigned long stopExitCode = host.waitForStopThreads();
  // Everything is done before STOPPED: once it is reported the dispatcher
  // returns and the process may end at any moment.
  if (win32ExitCode != 0) {
    owned.reset();
    host.report(platform::kServiceStopped, win32ExitCode, 0);
    return;
  }
  log.info("Service main loop exited");
  log.info("Service is stopping gracefully");
  if (owned) log.info("Cleaning up service instance...");
  log.info("=== Windows Service Main Function Ended ===");
  owned.reset();
  host.report(platform::kServiceStopped, stopExitCode, 0);
}
