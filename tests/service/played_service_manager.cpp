/*
 * Plays the control-manager side of a service through the platform service driver. The constructor
 * points that driver at three lambdas that forward to runDispatcher, registerHandler and
 * setStatus. runDispatcher starts the entry point on its own thread, then loops, handing queued
 * controls to the registered handler. setStatus records each report, queues the controls of
 * matching triggers and marks STOPPED. All state sits under mutex_, and changed_ is notified on
 * every change, so sendControl and waitForReport can block on it until their deadlines.
 */
#include "service/played_service_manager.h"

#include <chrono>
#include <ostream>

namespace {

// Only the four fields tests compare are copied; service type and accepted controls stay in the
// full records.
Report toReport(const platform::ServiceStatus& status) {
  Report report;
  report.state = status.currentState;
  report.checkPoint = status.checkPoint;
  report.waitHint = status.waitHint;
  report.win32ExitCode = status.win32ExitCode;
  return report;
}

// A steady-clock deadline does not move when the wall clock is changed.
std::chrono::steady_clock::time_point deadlineAfter(int timeoutMs) {
  return std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const Report& report) {
  return out << "{state " << report.state << ", check point " << report.checkPoint << ", wait hint "
             << report.waitHint << ", exit code " << report.win32ExitCode << "}";
}

// The lambdas capture this, so the object must outlive every call through the driver; the
// destructor takes the driver away again.
PlayedServiceManager::PlayedServiceManager() {
  driver_.startDispatcher = [this](const std::string& name, platform::ServiceMainFunction entry) {
    return runDispatcher(name, entry);
  };
  driver_.registerHandler = [this](const std::string& name, platform::ServiceControlHandler h,
                                   platform::ServiceStatusHandle& handle) {
    return registerHandler(name, h, handle);
  };
  driver_.setStatus = [this](platform::ServiceStatusHandle handle,
                             const platform::ServiceStatus& status) {
    return setStatus(handle, status);
  };
  platform::setServiceControlDriver(&driver_);
}

// Joining first lets the entry point's last reports still reach this object through the driver
// before it is cleared.
PlayedServiceManager::~PlayedServiceManager() {
  joinService();
  platform::setServiceControlDriver(nullptr);
}

void PlayedServiceManager::joinService() {
  if (serviceThread_.joinable()) serviceThread_.join();
}

void PlayedServiceManager::fail(const std::string& call, unsigned long code) {
  std::lock_guard<std::mutex> lock(mutex_);
  failures_[call] = code;
}

void PlayedServiceManager::setServiceArguments(std::vector<std::string> arguments) {
  std::lock_guard<std::mutex> lock(mutex_);
  arguments_ = std::move(arguments);
}

// Zero means the call proceeds normally; the caller already holds mutex_.
unsigned long PlayedServiceManager::failure(const std::string& call) const {
  auto found = failures_.find(call);
  return found == failures_.end() ? 0 : found->second;
}

// Like StartServiceCtrlDispatcher: the entry point runs on a new thread and
// this thread serves controls until the service reports STOPPED (or its
// entry point returns without doing so, where a real manager would wait
// for a timeout).
unsigned long PlayedServiceManager::runDispatcher(const std::string& tableName,
                                                  platform::ServiceMainFunction entry) {
  std::unique_lock<std::mutex> lock(mutex_);
  tableName_ = tableName;
  // A failing dispatcher returns before any thread exists, so the entry point never runs.
  if (unsigned long code = failure(kDispatcher)) return code;
  // The arguments are captured by value here, so a later setServiceArguments does not change this
  // run.
  serviceThread_ = std::thread([this, entry, arguments = arguments_] {
    std::vector<char*> argv;
    // The second copy gives writable buffers; argv points into it and ends with nullptr, so empty
    // arguments give argc 0 and an argv holding only the terminator.
    std::vector<std::string> copies = arguments;
    for (std::string& argument : copies) argv.push_back(&argument[0]);
    argv.push_back(nullptr);
    entry(static_cast<unsigned long>(copies.size()), argv.data());
    // Marking stopped after the entry point returns ends the dispatcher loop even when STOPPED was
    // never reported.
    std::lock_guard<std::mutex> lock(mutex_);
    serviceStopped_ = true;
    changed_.notify_all();
  });
  for (;;) {
    // Wakes on a stop, or on a queued control once a handler exists; controls sent before
    // registration wait in the queue.
    changed_.wait(lock, [this] {
      return serviceStopped_ || (handler_ != nullptr && !pendingControls_.empty());
    });
    // Controls still queued at the stop are never delivered; dispatcherDone_ lets waiting
    // sendControl calls give up at once.
    if (serviceStopped_) {
      dispatcherDone_ = true;
      changed_.notify_all();
      break;
    }
    // Controls leave the queue in the order they were queued.
    unsigned long control = pendingControls_.front();
    pendingControls_.erase(pendingControls_.begin());
    platform::ServiceControlHandler handler = handler_;
    // The handler usually reports status, and setStatus takes mutex_, so keeping the lock during
    // the call would deadlock.
    lock.unlock();
    handler(control);
    lock.lock();
    // Counted only after the handler returns; sendControl compares its ticket with this count.
    ++controlsDelivered_;
    changed_.notify_all();
  }
  return 0;
}

unsigned long PlayedServiceManager::registerHandler(const std::string& name,
                                                    platform::ServiceControlHandler handler,
                                                    platform::ServiceStatusHandle& handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  registeredName_ = name;
  // The name is recorded even when the call is set to fail.
  if (unsigned long code = failure(kRegisterHandler)) return code;
  handler_ = handler;
  // The handle is the address of handleToken_, which setStatus compares to count reports made with
  // any other handle.
  handle = &handleToken_;
  changed_.notify_all();
  return 0;
}

unsigned long PlayedServiceManager::setStatus(platform::ServiceStatusHandle handle,
                                              const platform::ServiceStatus& status) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A failed report is not recorded and fires no trigger.
  if (unsigned long code = failure(kSetStatus)) return code;
  if (handle != &handleToken_) ++foreignHandleReports_;
  Report report = toReport(status);
  // The observer runs under mutex_, before this report is recorded, so calling a locking member
  // from it would deadlock.
  if (observer_) observer_(report);
  records_.push_back(status);
  // Each trigger fires at most once, since it is erased after queuing; it also counts in
  // controlsQueued_ so that sendControl tickets keep matching delivery order.
  for (auto trigger = triggers_.begin(); trigger != triggers_.end();) {
    if (trigger->first(report)) {
      pendingControls_.push_back(trigger->second);
      ++controlsQueued_;
      trigger = triggers_.erase(trigger);
    } else {
      ++trigger;
    }
  }
  // STOPPED ends the dispatcher loop while the entry point may still be running; joinService waits
  // for that thread.
  if (status.currentState == platform::kServiceStopped) serviceStopped_ = true;
  changed_.notify_all();
  return 0;
}

bool PlayedServiceManager::sendControl(unsigned long control) {
  std::unique_lock<std::mutex> lock(mutex_);
  pendingControls_.push_back(control);
  // The ticket is this control's place in delivery order: with two controls queued earlier it is
  // 3, and the wait ends once three handlers have returned.
  unsigned long ticket = ++controlsQueued_;
  changed_.notify_all();
  // Waits at most 30 seconds; the result is false when the dispatcher finished before delivering
  // this control.
  changed_.wait_until(lock, deadlineAfter(30000),
                      [this, ticket] { return controlsDelivered_ >= ticket || dispatcherDone_; });
  return controlsDelivered_ >= ticket;
}

void PlayedServiceManager::observeReports(std::function<void(const Report&)> observer) {
  std::lock_guard<std::mutex> lock(mutex_);
  observer_ = std::move(observer);
}

void PlayedServiceManager::sendControlAfter(std::function<bool(const Report&)> when,
                                            unsigned long control) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A trigger is checked only against reports made after it is added, never against ones already
  // recorded.
  triggers_.emplace_back(std::move(when), control);
}

bool PlayedServiceManager::waitForReport(std::function<bool(const Report&)> what, int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Every record is scanned, earlier ones included, so a state reported before the call satisfies
  // the wait at once.
  return changed_.wait_until(lock, deadlineAfter(timeoutMs), [this, &what] {
    for (const platform::ServiceStatus& status : records_) {
      if (what(toReport(status))) return true;
    }
    return false;
  });
}

bool PlayedServiceManager::waitForState(unsigned long state, int timeoutMs) {
  return waitForReport([state](const Report& report) { return report.state == state; }, timeoutMs);
}

std::vector<Report> PlayedServiceManager::reports() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<Report> result;
  // The conversion happens under the lock, so the copy cannot change while a report is being
  // added.
  for (const platform::ServiceStatus& status : records_) result.push_back(toReport(status));
  return result;
}

std::vector<platform::ServiceStatus> PlayedServiceManager::records() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return records_;
}

std::string PlayedServiceManager::dispatcherTableName() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return tableName_;
}

std::string PlayedServiceManager::registeredName() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return registeredName_;
}

int PlayedServiceManager::reportsWithForeignHandle() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return foreignHandleReports_;
}
