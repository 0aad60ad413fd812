// The POSIX stand-in for the service control manager. There is no manager on
// these systems, so by default every call answers as a Windows process
// outside the manager would see it; a test driver can take the manager's part.
#include "platform/service_control.h"

#include <atomic>

#include "platform/process.h"
#include "platform/service_control_driver.h"

namespace platform {

namespace {

// The installed driver, shared by all threads; while it is null, every call answers as a process
// outside the manager. The pointer is not owned, so the driver must stay valid while it is
// installed. Each function loads it once and uses that copy for the whole call.
std::atomic<const ServiceControlDriver*> g_driver{nullptr};

// Like GetLastError: per thread, set by every failing call.
thread_local unsigned long t_lastError = 0;

// The stand-in's answer to a call the driver does not take: the dispatcher
// refuses as for a console process, everything else is not supported here.
bool fail(unsigned long code) {
  t_lastError = code;
  return false;
}

// A driver returns a Windows-style code in which 0 means success; any other code becomes false,
// and lastServiceError keeps the code.
bool succeedOrFail(unsigned long code) { return code == 0 ? true : fail(code); }

// `handle` as the driver filled it, or null with the error recorded.
template <typename Handle>
Handle handleOrNull(unsigned long code, Handle handle) {
  // A nonzero code wins even when the driver also filled the handle, so the caller never receives
  // a handle together with an error.
  if (code != 0) {
    t_lastError = code;
    return nullptr;
  }
  return handle;
}

}  // namespace

// Passing null removes the driver and brings back the default answers.
void setServiceControlDriver(const ServiceControlDriver* driver) { g_driver.store(driver); }

// Only the calling thread's error is read. A success leaves it unchanged, so it is meaningful only
// right after a call returned false or null.
unsigned long lastServiceError() { return t_lastError; }

// A driver without startDispatcher counts as no driver: the call fails with
// kErrorNotStartedByServiceManager, as a console process would see it.
bool startServiceDispatcher(const std::string& serviceName, ServiceMainFunction serviceMain) {
  const ServiceControlDriver* driver = g_driver.load();
  if (driver == nullptr || !driver->startDispatcher) {
    return fail(kErrorNotStartedByServiceManager);
  }
  return succeedOrFail(driver->startDispatcher(serviceName, serviceMain));
}

// Like the dispatcher, and unlike the calls below, this fails with
// kErrorNotStartedByServiceManager when no driver takes it.
ServiceStatusHandle registerServiceControlHandler(const std::string& serviceName,
                                                  ServiceControlHandler handler) {
  const ServiceControlDriver* driver = g_driver.load();
  if (driver == nullptr || !driver->registerHandler) {
    fail(kErrorNotStartedByServiceManager);
    return nullptr;
  }
  // The handle starts null, so a driver that reports success without filling it gives the caller
  // null.
  ServiceStatusHandle handle = nullptr;
  unsigned long code = driver->registerHandler(serviceName, handler, handle);
  return handleOrNull(code, handle);
}

bool setServiceStatus(ServiceStatusHandle handle, const ServiceStatus& status) {
  const ServiceControlDriver* driver = g_driver.load();
  // Status reporting and every manager-side call below answer kErrorNotSupported when no driver
  // takes them.
  if (driver == nullptr || !driver->setStatus) return fail(kErrorNotSupported);
  return succeedOrFail(driver->setStatus(handle, status));
}

ServiceHandle openServiceManager(unsigned long access) {
  const ServiceControlDriver* driver = g_driver.load();
  if (driver == nullptr || !driver->openManager) {
    fail(kErrorNotSupported);
    return nullptr;
  }
  ServiceHandle manager = nullptr;
  unsigned long code = driver->openManager(access, manager);
  return handleOrNull(code, manager);
}

ServiceHandle createService(ServiceHandle manager, const ServiceDefinition& definition) {
  const ServiceControlDriver* driver = g_driver.load();
  if (driver == nullptr || !driver->createService) {
    fail(kErrorNotSupported);
    return nullptr;
  }
  ServiceHandle service = nullptr;
  unsigned long code = driver->createService(manager, definition, service);
  return handleOrNull(code, service);
}

bool setServiceDescription(ServiceHandle service, const std::string& description) {
  const ServiceControlDriver* driver = g_driver.load();
  if (driver == nullptr || !driver->setDescription) return fail(kErrorNotSupported);
  return succeedOrFail(driver->setDescription(service, description));
}

bool setServiceFailureActions(ServiceHandle service, unsigned long resetPeriodSeconds,
                              const std::vector<ServiceFailureAction>& actions) {
  const ServiceControlDriver* driver = g_driver.load();
  if (driver == nullptr || !driver->setFailureActions) return fail(kErrorNotSupported);
  return succeedOrFail(driver->setFailureActions(service, resetPeriodSeconds, actions));
}

ServiceHandle openService(ServiceHandle manager, const std::string& serviceName,
                          unsigned long access) {
  const ServiceControlDriver* driver = g_driver.load();
  if (driver == nullptr || !driver->openService) {
    fail(kErrorNotSupported);
    return nullptr;
  }
  ServiceHandle service = nullptr;
  unsigned long code = driver->openService(manager, serviceName, access, service);
  return handleOrNull(code, service);
}

bool startService(ServiceHandle service) {
  const ServiceControlDriver* driver = g_driver.load();
  if (driver == nullptr || !driver->startService) return fail(kErrorNotSupported);
  return succeedOrFail(driver->startService(service));
}

// Only the driver fills `status`; on the failure path without a driver, it stays as the caller
// passed it.
bool controlService(ServiceHandle service, unsigned long control, ServiceStatus& status) {
  const ServiceControlDriver* driver = g_driver.load();
  if (driver == nullptr || !driver->controlService) return fail(kErrorNotSupported);
  return succeedOrFail(driver->controlService(service, control, status));
}

bool queryServiceStatus(ServiceHandle service, ServiceStatus& status) {
  const ServiceControlDriver* driver = g_driver.load();
  if (driver == nullptr || !driver->queryStatus) return fail(kErrorNotSupported);
  return succeedOrFail(driver->queryStatus(service, status));
}

bool deleteService(ServiceHandle service) {
  const ServiceControlDriver* driver = g_driver.load();
  if (driver == nullptr || !driver->deleteService) return fail(kErrorNotSupported);
  return succeedOrFail(driver->deleteService(service));
}

// Null handles are ignored, and with no driver there is nothing to release; closing never sets the
// last error.
void closeServiceHandle(ServiceHandle handle) {
  if (handle == nullptr) return;
  const ServiceControlDriver* driver = g_driver.load();
  if (driver != nullptr && driver->closeHandle) driver->closeHandle(handle);
}

// A driver may take over these waits; without a driver or its sleep, the thread sleeps for the
// full time.
void sleepBetweenServiceCalls(unsigned milliseconds) {
  const ServiceControlDriver* driver = g_driver.load();
  if (driver != nullptr && driver->sleep) {
    driver->sleep(milliseconds);
  } else {
    sleepMilliseconds(milliseconds);
  }
}

}  // namespace platform
