// The lifecycle object of one run: it owns the settings, the card reader's
// library, the request processor and the WebSocket server, writes the PID
// file, and starts and stops all of them.
//
// Locks: lifecycleMutex_ is held for the whole of initialize(), start() and
// stop(). The fall of running_ happens under a process-wide lock of this
// file (service_manager.cpp), on which waitWhileRunning() and
// waitWhileInstanceRuns() sleep; taken after lifecycleMutex_, never before.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "config/service_config.h"
#include "sdk/kelbo_sdk.h"
#include "sync/mutex.h"

class CardReaderProcessor;
class WebSocketServer;

class ServiceManager {
 public:
  // The manager constructed last, null once it is destroyed. The service
  // host reaches the manager only through it.
  static std::atomic<ServiceManager*> s_instance;

  ServiceManager();
  // Stops the manager first; waits for a stop() running on another thread.
  ~ServiceManager();
  ServiceManager(const ServiceManager&) = delete;
  ServiceManager& operator=(const ServiceManager&) = delete;

  // Loads the settings from `configPath` (empty: defaults) and creates the
  // request processor and the server. May be repeated before start().
  bool initialize(const std::string& configPath);
  // Loads the reader's library from the executable's directory, starts the
  // server and, once it listens, writes the PID file. Once stop() has been called, start() no
  // longer starts anything (it returns true with the manager not running),
  // so a stop requested while the run is still starting ends it.
  bool start();
  // Acts once, whichever thread calls it first; a later or concurrent call
  // returns after the first has finished.
  void stop();
  bool isRunning() const { return running_.load(); }

  // Returns as soon as stop() has cleared the running flag, or after
  // `timeout`; tells whether the manager still runs. Loop on it to wait
  // for the end of the run.
  bool waitWhileRunning(std::chrono::milliseconds timeout) const;
  // The same on s_instance, re-read at every wake: false at once when there
  // is none. The waiter sleeps outside the manager and looks at it only
  // under the lock its destructor takes to leave s_instance, so the manager
  // may be replaced or destroyed during the wait.
  static bool waitWhileInstanceRuns(std::chrono::milliseconds timeout);

  bool loadConfiguration();
  // False when no PID file is configured; otherwise true when no file of
  // this process is left at the path (another instance's file stays).
  bool removePidFile();

  const ServiceConfig& config() const { return config_; }

  // Hands the process to the service control dispatcher; outside the service
  // manager, runs in the foreground until stopped (service_host.cpp).
  bool runAsDaemon();

  // The service commands (service_commands.cpp); none uses the manager's state.
  bool installService(const std::string& serviceName, const std::string& displayName);
  bool uninstallService(const std::string& serviceName);
  bool startWindowsService(const std::string& serviceName);
  bool stopWindowsService(const std::string& serviceName);
  bool isServiceInstalled(const std::string& serviceName);
  bool isServiceRunning(const std::string& serviceName);
  bool checkServiceExists(const std::string& serviceName);

 private:
  // Closes the port first when `closePort`.
  void releaseReaderLibrary(bool closePort) REQUIRES(lifecycleMutex_);
  // The start's lines about who can reach the reader.
  void reportAccess() const;

  // Held for the whole of initialize(), start() and stop(): a stop() never
  // overlaps a start, and the destructor, which calls stop(), cannot free the
  // manager under a stop() still running on another thread. Guards
  // stopRequested_, processor_ and server_ (replaced only by initialize()).
  Mutex lifecycleMutex_;
  // Read anywhere; falls only under the process-wide lock the waits use.
  std::atomic<bool> running_{false};
  bool stopRequested_ GUARDED_BY(lifecycleMutex_) = false;

  // Written by initialize() only, before any client thread exists.
  ServiceConfig config_;
  // Loaded by start() before the server starts; closed and unloaded by
  // stop() and the destructor under the processor's reader lock, which every
  // action holds for its library calls.
  KelboSDK sdk_;
  // Declared after what they refer to, so they go first.
  std::unique_ptr<CardReaderProcessor> processor_ GUARDED_BY(lifecycleMutex_);
  std::unique_ptr<WebSocketServer> server_ GUARDED_BY(lifecycleMutex_);
};
