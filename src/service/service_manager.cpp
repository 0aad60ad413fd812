#include "service/service_manager.h"

#include <condition_variable>

#include "card/card_reader_processor.h"
#include "files/paths.h"
#include "log/logger.h"
#include "net/websocket_server.h"
#include "platform/dynamic_library.h"
#include "platform/readiness.h"
#include "service/server_settings.h"

std::atomic<ServiceManager*> ServiceManager::s_instance{nullptr};

namespace {

// The end of a run, for every manager of the process: a manager's running
// flag falls under this lock, and a destructor takes it to leave s_instance,
// so a waiter that reads s_instance under it finds a live manager. Never
// destroyed: a manager may go after static destruction has begun.
struct RunEnd {
  std::mutex mutex;
  std::condition_variable fell;
};

RunEnd& runEnd() {
  static RunEnd* end = new RunEnd;
  return *end;
}

}  // namespace

ServiceManager::ServiceManager() {
  s_instance.store(this);
  Logger::instance().info("Service manager created");
}

ServiceManager::~ServiceManager() {
  stop();
  {
    // A manager constructed after this one keeps its place.
    std::lock_guard<std::mutex> lock(runEnd().mutex);
    ServiceManager* self = this;
    s_instance.compare_exchange_strong(self, nullptr);
  }
  Logger::instance().info("Service manager destroyed");

  MutexLock lock(lifecycleMutex_);
  // The prober calls the library and posts through the server.
  if (processor_) processor_->stopWatching();
  // Left loaded by a start() that failed after loading it; no closing call.
  releaseReaderLibrary(false);
  // The server's threads call into the processor: the server goes first.
  server_.reset();
  processor_.reset();
}

bool ServiceManager::initialize(const std::string& configPath) {
  Logger& log = Logger::instance();
  MutexLock lock(lifecycleMutex_);
  log.info("Initializing service manager...");
  config_.configFile = configPath;
  if (!loadConfiguration()) {
    log.error("Failed to load configuration");
    return false;
  }
  // The signal handlers belong to the process entry; nothing to install here.
  log.debug("Setting up signal handlers...");
  log.debug("Signal handlers setup completed");

  // A server from an earlier initialize() refers to the processor replaced
  // below, whose prober posts through that server.
  if (processor_) processor_->stopWatching();
  server_.reset();
  processor_ = std::make_unique<CardReaderProcessor>(capabilityList(config_), sdk_);
  server_ = std::make_unique<WebSocketServer>(config_.host, config_.port,
                                              serverOptionsFrom(config_));

  // processor_ is not replaced while the server runs, so the handlers may
  // use it without the lifecycle lock. Replies go back on the connection
  // that asked.
  CardReaderProcessor* processor = processor_.get();
  server_->setMessageHandler([processor](const std::string& clientId, const std::string& message) {
    return processor->onClientMessage(clientId, message);
  });
  server_->setConnectionHandler([processor](const std::string& clientId, bool connected) {
    return processor->onClientConnection(clientId, connected);
  });
  // Card events are queued on the client's connection, never sent from the
  // prober's thread: a client that stops reading holds up only itself.
  WebSocketServer* server = server_.get();
  processor_->setEventSink([server](const std::string& clientId, const std::string& message) {
    return server->postToClient(clientId, message);
  });
  // config_ and sdk_ live as long as the manager; isLoaded() is atomic.
  server_->setStatusReport([this] { return statusReport(config_, sdk_.isLoaded()); });
  log.info("Service manager initialized successfully");
  return true;
}

bool ServiceManager::start() {
  Logger& log = Logger::instance();
  MutexLock lock(lifecycleMutex_);
  if (running_.load()) {
    log.warning("Service is already running");
    return true;
  }
  if (stopRequested_) {
    // A signal or stop control came in before the run had started: honour it.
    log.info("Stop already requested, service not started");
    return true;
  }
  log.info("Starting service...");

  std::string libraryPath = joinPath(getExecutableDirectory(), platform::vendorLibraryFileName());
  char errorText[256] = {0};
  if (!sdk_.load(libraryPath, errorText, sizeof(errorText))) {
    log.error("Failed to initialize KelboSDK");
    log.error(errorText);
    return false;
  }

  reportAccess();
  if (!server_ || !server_->start()) {
    log.error("Failed to start WebSocket server");
    return false;
  }
  // Only once we listen: a start that fails must not overwrite the PID file
  // of the instance that holds the port.
  if (!config_.pid_file.empty()) {
    log.debug("Creating PID file: " + config_.pid_file);
    if (!createPidFile(config_.pid_file)) {
      log.error("Failed to create PID file");
      server_->stop();
      return false;
    }
  }
  running_.store(true);
  log.info("Service started successfully");
  // Under systemd (Type=notify) the unit counts as started from here on.
  if (platform::notifyServiceReady()) log.debug("Readiness sent to the system's service manager");
  return true;
}

void ServiceManager::reportAccess() const {
  Logger& log = Logger::instance();
  AccessNotes notes = accessNotesFor(config_, serverOptionsFrom(config_));
  for (const std::string& line : notes.errors) log.error(line);
  for (const std::string& line : notes.warnings) log.warning(line);
}

void ServiceManager::stop() {
  MutexLock lock(lifecycleMutex_);
  stopRequested_ = true;
  {
    std::lock_guard<std::mutex> end(runEnd().mutex);
    if (!running_.exchange(false)) return;
    // The waiters go on at once, while the server is still stopping here.
    runEnd().fell.notify_all();
  }
  Logger& log = Logger::instance();
  log.info("Stopping service...");
  platform::notifyServiceStopping();
  // The prober first: it ends after the probe it is making, and the server's
  // stop then has no events to deliver.
  if (processor_) processor_->stopWatching();
  if (server_) server_->stop();
  removePidFile();
  releaseReaderLibrary(true);
  log.info("Service stopped");
}

bool ServiceManager::waitWhileRunning(std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(runEnd().mutex);
  return !runEnd().fell.wait_for(lock, timeout, [this] { return !running_.load(); });
}

bool ServiceManager::waitWhileInstanceRuns(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(runEnd().mutex);
  return !runEnd().fell.wait_for(lock, timeout, [] {
    const ServiceManager* manager = s_instance.load();
    return manager == nullptr || !manager->isRunning();
  });
}

void ServiceManager::releaseReaderLibrary(bool closePort) {
  if (!sdk_.isLoaded()) return;
  // Under the reader lock: no action is between two library calls when the
  // port closes, and none finds the library half gone.
  std::unique_lock<Mutex> readerLock;
  if (processor_) readerLock = std::unique_lock<Mutex>(processor_->readerMutex());
  if (closePort) sdk_.CloseComm();
  sdk_.unload();
}

bool ServiceManager::loadConfiguration() { return loadServiceConfig(config_); }

bool ServiceManager::removePidFile() {
  if (config_.pid_file.empty()) return false;
  Logger::instance().debug("Removing PID file: " + config_.pid_file);
  return removeOwnPidFile(config_.pid_file);
}
