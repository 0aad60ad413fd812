// The stop part of ServiceHost: how a stop control meets the service entry
// point. stopRequested_, stopThreadsRunning_ and stopExitCode_ are guarded
// by the host's mutex_, which stopFinished_ waits with; it is held while
// s_instance is read to choose who stops the manager, never during stop().
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "log/logger.h"
#include "platform/service_control.h"
#include "service/service_host.h"
#include "service/service_manager.h"

void ServiceHost::runStopThread() {
  Logger& log = Logger::instance();
  unsigned long win32ExitCode = 0;
  try {
    log.info("Starting asynchronous service stop...");
    // Stays alive until this thread has finished: the entry point and the
    // process entry wait for it (waitForStopThreads) before they let it go.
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

void ServiceHost::finishStopThread(unsigned long win32ExitCode) {
  MutexLock lock(mutex_);
  if (win32ExitCode != 0) stopExitCode_ = win32ExitCode;
  --stopThreadsRunning_;
  stopFinished_.signalAll();
}

void ServiceHost::resetStop() {
  MutexLock lock(mutex_);
  stopRequested_ = false;
  stopExitCode_ = 0;
}

void ServiceHost::requestStop() {
  {
    MutexLock lock(mutex_);
    stopRequested_ = true;
    if (ServiceManager::s_instance.load() == nullptr) return;
    ++stopThreadsRunning_;
  }
  try {
    std::thread([this] { runStopThread(); }).detach();
  } catch (const std::system_error&) {
    // No thread to be had: stop here rather than not at all.
    runStopThread();
  }
}

ServiceManager& ServiceHost::takeManager(std::unique_ptr<ServiceManager>& owned) {
  Logger& log = Logger::instance();
  ServiceManager* manager = nullptr;
  bool stopFirst = false;
  {
    MutexLock lock(mutex_);
    manager = ServiceManager::s_instance.load();
    if (manager != nullptr) {
      log.info("Using existing service manager instance");
    } else {
      owned = std::make_unique<ServiceManager>();
      manager = owned.get();
      log.info("Service manager instance created");
      // A stop that found no manager started no thread: it is ours to pass on.
      stopFirst = stopRequested_;
    }
  }
  if (stopFirst) manager->stop();
  return *manager;
}

unsigned long ServiceHost::waitForStopThreads() {
  MutexLock lock(mutex_);
  while (stopThreadsRunning_ != 0) stopFinished_.wait();
  return stopExitCode_;
}
