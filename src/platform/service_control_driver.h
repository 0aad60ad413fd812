// Lets a test play the service control manager on systems that have none
// (POSIX). With a driver installed, each call of service_control.h goes to the
// driver's function for it; a function left empty keeps the stand-in's own
// answer. Windows builds talk to the real manager and do not define this.
//
// Every driver function returns 0 for success or the error code the call
// fails with; the stand-in turns that into the call's failure result and
// lastServiceError().
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/service_control.h"

namespace platform {

struct ServiceControlDriver {
  // Runs the dispatcher: typically starts `serviceMain` on a thread, delivers
  // controls to the registered handler and returns when the service stopped.
  std::function<unsigned long(const std::string& serviceName, ServiceMainFunction serviceMain)>
      startDispatcher;
  std::function<unsigned long(const std::string& serviceName, ServiceControlHandler handler,
                              ServiceStatusHandle& handle)>
      registerHandler;
  std::function<unsigned long(ServiceStatusHandle handle, const ServiceStatus& status)> setStatus;

  std::function<unsigned long(unsigned long access, ServiceHandle& manager)> openManager;
  std::function<unsigned long(ServiceHandle manager, const ServiceDefinition& definition,
                              ServiceHandle& service)>
      createService;
  std::function<unsigned long(ServiceHandle service, const std::string& description)>
      setDescription;
  std::function<unsigned long(ServiceHandle service, unsigned long resetPeriodSeconds,
                              const std::vector<ServiceFailureAction>& actions)>
      setFailureActions;
  std::function<unsigned long(ServiceHandle manager, const std::string& serviceName,
                              unsigned long access, ServiceHandle& service)>
      openService;
  std::function<unsigned long(ServiceHandle service)> startService;
  std::function<unsigned long(ServiceHandle service, unsigned long control, ServiceStatus& status)>
      controlService;
  std::function<unsigned long(ServiceHandle service, ServiceStatus& status)> queryStatus;
  std::function<unsigned long(ServiceHandle service)> deleteService;
  std::function<void(ServiceHandle handle)> closeHandle;
  // Takes sleepBetweenServiceCalls instead of the real sleep.
  std::function<void(unsigned milliseconds)> sleep;
};

// Installs `driver` (not owned; it must outlive its installation), or
// restores the stand-in's defaults with null. Install before the code under
// test runs and remove after it has finished: calls in progress are not
// waited for.
void setServiceControlDriver(const ServiceControlDriver* driver);

}  // namespace platform
