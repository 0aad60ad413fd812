// A run of the gateway. The manager lives in g_serviceManager, guarded by
// managerMutex(); the run's thread waits for its end on the manager itself
// (ServiceManager::waitWhileRunning), which stop() wakes at once.
#include "app/server_run.h"

#include <chrono>
#include <memory>
#include <mutex>

#include "app/exception_guard.h"
#include "files/paths.h"
#include "log/logger.h"
#include "platform/process.h"
#include "platform/signals.h"
#include "service/service_manager.h"

namespace {

// Guards g_serviceManager: handleSignal holds it while it uses the manager,
// so the main thread cannot destroy the manager under a stop() in progress
// on the signal thread. Never destroyed, for a signal arriving at exit.
std::mutex& managerMutex() {
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}

std::unique_ptr<ServiceManager> g_serviceManager;

ServiceManager& createManager() {
  std::lock_guard<std::mutex> lock(managerMutex());
  g_serviceManager.reset();
  g_serviceManager = std::make_unique<ServiceManager>();
  return *g_serviceManager;
}

// Every way out of a run destroys the manager here, under the lock, rather
// than leaving it to the end of the process.
class ManagerRelease {
 public:
  ~ManagerRelease() {
    std::lock_guard<std::mutex> lock(managerMutex());
    g_serviceManager.reset();
  }
};

std::string chooseConfigPath(const CommandLine& line, const std::string& defaultConfigPath) {
  if (!line.configPath.empty()) return line.configPath;
  if (fileExists(defaultConfigPath)) return defaultConfigPath;
  return "";
}

bool runInForeground(ServiceManager& manager) {
  Logger& log = Logger::instance();
  log.info("Starting service in foreground mode");
  if (!manager.start()) {
    log.error("Failed to start service");
    return false;
  }
  while (manager.waitWhileRunning(std::chrono::milliseconds(100))) {
  }
  return true;
}

bool runAsService(const CommandLine& line, ServiceManager& manager) {
  Logger& log = Logger::instance();
  log.info("Running as daemon/service");
  if (line.service) log.info("Service mode: Windows service");
  if (line.daemon) log.info("Service mode: Daemon mode");
  if (!manager.runAsDaemon()) {
    log.error("Failed to run as daemon/service");
    return false;
  }
  return true;
}

}  // namespace

void handleSignal(int signalNumber) {
  Logger::instance().info("Received signal: " + std::to_string(signalNumber));
  std::lock_guard<std::mutex> lock(managerMutex());
  if (g_serviceManager) g_serviceManager->stop();
}

// Stops signal delivery once the manager is gone, so the process ends with no
// thread of its own still running.
class SignalDeliveryRelease {
 public:
  ~SignalDeliveryRelease() { platform::removeTerminationHandler(); }
};

int runServer(const CommandLine& line, const std::string& defaultConfigPath) {
  // Destroyed in reverse: the manager after the guard's FATAL line, the
  // signal thread after the manager (it must not hold the manager's lock).
  SignalDeliveryRelease signalRelease;
  ManagerRelease release;
  return runGuarded([&] {
    Logger& log = Logger::instance();
    // Every connection is a descriptor: let max_connections, not the
    // shell's soft limit, decide how many clients fit.
    if (!platform::raiseOpenFileLimit()) log.warning("Could not raise the open-file limit");
    ServiceManager& manager = createManager();
    platform::installTerminationHandler(handleSignal);

    if (!manager.initialize(chooseConfigPath(line, defaultConfigPath))) {
      log.error("Failed to initialize service");
      return 1;
    }
    bool ended =
        (line.daemon || line.service) ? runAsService(line, manager) : runInForeground(manager);
    if (!ended) return 1;
    // The loop ends as soon as stop() clears the running flag, while the
    // signal thread may still be stopping the server and closing the
    // library; this call returns once that stop has finished.
    manager.stop();
    log.info("Service stopped gracefully");
    return 0;
  });
}
