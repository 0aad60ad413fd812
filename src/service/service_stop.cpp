#include "service/service_stop.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "log/logger.h"
#include "platform/service_control.h"
#include "service/service_host.h"
#include "service/service_manager.h"

namespace {

// Guards the three fields below, and the choice between "a stop thread
// acts on s_instance" and "the entry point acts on its new manager".
std::mutex g_stopMutex;
std::condition_variable g_stopFinished;  // a stop thread finished
bool g_stopRequested = false;
int g_stopThreadsRunning = 0;
unsigned long g_stopExitCode = 0;

void finishStopThread(unsigned long win32ExitCode) {
  std::lock_guard<std::mutex> lock(g_stopMutex);
  if (win32ExitCode != 0) g_stopExitCode = win32ExitCode;
  --g_stopThreadsRunning;
  g_stopFinished.notify_all();
}

}  // namespace

void stopServiceAsync() {
  Logger& log = Logger::instance();
  unsigned long win32ExitCode = 0;
  try {
    log.info("Starting asynchronous service stop...");
    // Stays alive until this thread has finished: the entry point and the
    // process entry wait for it (waitForServiceStop) before they let it go.
    ServiceManager* manager = ServiceManager::s_instance.load();
    if (manager != nullptr) manager->stop();
    log.info("Service stopped successfully");
  } catch (const std::exception& e) {
    log.error(std::string("Exception during service stop: ") + e.what());
    win32ExitCode = platform::kErrorServiceSpecificError;
  } catch (...) {
    log.error("Unknown exception during service stop");
    win32ExitCode = platform::kErrorServiceSpecificError;
  }
  // STOPPED is reported by the entry point once every stop thread is done,
  // so that it is the last report of the service and nothing follows it.
  finishStopThread(win32ExitCode);
}

void resetServiceStop() {
  std::lock_guard<std::mutex> lock(g_stopMutex);
  g_stopRequested = false;
  g_stopExitCode = 0;
}

void requestServiceStop() {
  {
    std::lock_guard<std::mutex> lock(g_stopMutex);
    g_stopRequested = true;
    if (ServiceManager::s_instance.load() == nullptr) return;
    ++g_stopThreadsRunning;
  }
  try {
    std::thread(stopServiceAsync).detach();
  } catch (const std::system_error&) {
    // No thread to be had: stop here rather than not at all.
    stopServiceAsync();
  }
}

ServiceManager& takeServiceManager(std::unique_ptr<ServiceManager>& owned) {
  Logger& log = Logger::instance();
  ServiceManager* manager = nullptr;
  bool stopFirst = false;
  {
    std::lock_guard<std::mutex> lock(g_stopMutex);
    manager = ServiceManager::s_instance.load();
    if (manager != nullptr) {
      log.info("Using existing service manager instance");
    } else {
      owned = std::make_unique<ServiceManager>();
      manager = owned.get();
      log.info("Service manager instance created");
      // A stop that found no manager started no thread: it is ours to pass on.
      stopFirst = g_stopRequested;
    }
  }
  if (stopFirst) manager->stop();
  return *manager;
}

unsigned long waitForServiceStop() {
  std::unique_lock<std::mutex> lock(g_stopMutex);
  g_stopFinished.wait(lock, [] { return g_stopThreadsRunning == 0; });
  return g_stopExitCode;
}
