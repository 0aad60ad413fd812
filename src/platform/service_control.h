// The service control manager: the dispatcher, control handler and status
// reports a service process uses, and the open/create/start/control/query/
// delete calls the install commands use. Numbers (states, controls, access
// rights, error codes) are the Windows ones on every system, so the service
// code reads the same everywhere.
//
// Windows translates each call to its advapi32 counterpart. POSIX systems
// have no such manager: there a stand-in answers as a Windows console process
// would see it (the dispatcher refuses with kErrorNotStartedByServiceManager,
// opening the manager fails with kErrorNotSupported), unless a test installs a
// driver (service_control_driver.h) that plays the manager.
#pragma once

#include <string>
#include <vector>

namespace platform {

using ServiceHandle = void*;        // a manager or a service; null on failure
using ServiceStatusHandle = void*;  // from registerServiceControlHandler

// Service states.
constexpr unsigned long kServiceStopped = 1;
constexpr unsigned long kServiceStartPending = 2;
constexpr unsigned long kServiceStopPending = 3;
constexpr unsigned long kServiceRunning = 4;
constexpr unsigned long kServiceContinuePending = 5;
constexpr unsigned long kServicePausePending = 6;
constexpr unsigned long kServicePaused = 7;

// Control codes.
constexpr unsigned long kControlStop = 1;
constexpr unsigned long kControlPause = 2;
constexpr unsigned long kControlContinue = 3;
constexpr unsigned long kControlInterrogate = 4;
constexpr unsigned long kControlShutdown = 5;

// Controls a service accepts (bit mask).
constexpr unsigned long kAcceptStop = 0x1;
constexpr unsigned long kAcceptPauseContinue = 0x2;
constexpr unsigned long kAcceptShutdown = 0x4;

// Service type, start type, error control.
constexpr unsigned long kServiceWin32OwnProcess = 0x10;
constexpr unsigned long kServiceAutoStart = 2;
constexpr unsigned long kServiceErrorNormal = 1;

// Access rights on the manager and on a service.
constexpr unsigned long kManagerConnect = 0x1;
constexpr unsigned long kManagerCreateService = 0x2;
constexpr unsigned long kServiceQueryStatus = 0x4;
constexpr unsigned long kServiceStart = 0x10;
constexpr unsigned long kServiceStop = 0x20;
constexpr unsigned long kServiceDelete = 0x10000;
constexpr unsigned long kServiceAllAccess = 0xF01FF;

// Error codes the service code tells apart.
constexpr unsigned long kErrorAccessDenied = 5;
constexpr unsigned long kErrorNotSupported = 50;
constexpr unsigned long kErrorServiceAlreadyRunning = 1056;
constexpr unsigned long kErrorServiceDisabled = 1058;
constexpr unsigned long kErrorServiceDoesNotExist = 1060;
constexpr unsigned long kErrorServiceNotActive = 1062;
constexpr unsigned long kErrorNotStartedByServiceManager = 1063;
constexpr unsigned long kErrorServiceSpecificError = 1066;
constexpr unsigned long kErrorServiceMarkedForDelete = 1072;
constexpr unsigned long kErrorServiceExists = 1073;

// The status record, fields in the platform's order.
struct ServiceStatus {
  unsigned long serviceType = 0;
  unsigned long currentState = 0;
  unsigned long controlsAccepted = 0;
  unsigned long win32ExitCode = 0;
  unsigned long serviceSpecificExitCode = 0;
  unsigned long checkPoint = 0;
  unsigned long waitHint = 0;
};

// What createService registers.
struct ServiceDefinition {
  std::string name;
  std::string displayName;
  unsigned long desiredAccess = kServiceAllAccess;
  unsigned long serviceType = kServiceWin32OwnProcess;
  unsigned long startType = kServiceAutoStart;
  unsigned long errorControl = kServiceErrorNormal;
  std::string commandLine;  // quoted executable path and arguments
};

// One entry of a service's failure actions.
constexpr unsigned long kFailureActionNone = 0;
constexpr unsigned long kFailureActionRestart = 1;
struct ServiceFailureAction {
  unsigned long type = kFailureActionNone;
  unsigned long delayMs = 0;
};

// The service entry point and the control handler. On Windows the platform
// layer wraps them in functions of the system's calling convention.
using ServiceMainFunction = void (*)(unsigned long argc, char** argv);
using ServiceControlHandler = void (*)(unsigned long control);

// The calling thread's error code of the last failed call below
// (GetLastError on Windows, the stand-in's own record on POSIX). Read it
// right after the call that failed.
unsigned long lastServiceError();

// --- Inside the service process ---

// Hands the calling thread to the dispatcher with a one-service table. Returns
// when the service has stopped (true), or false at once when the dispatcher
// refuses (kErrorNotStartedByServiceManager outside the service manager).
bool startServiceDispatcher(const std::string& serviceName, ServiceMainFunction serviceMain);

// Null on failure.
ServiceStatusHandle registerServiceControlHandler(const std::string& serviceName,
                                                  ServiceControlHandler handler);

bool setServiceStatus(ServiceStatusHandle handle, const ServiceStatus& status);

// --- The install commands ---

// The manager of the local machine, default database. Null on failure.
ServiceHandle openServiceManager(unsigned long access);

// Null on failure (kErrorServiceExists, kErrorServiceMarkedForDelete, ...).
ServiceHandle createService(ServiceHandle manager, const ServiceDefinition& definition);

bool setServiceDescription(ServiceHandle service, const std::string& description);

bool setServiceFailureActions(ServiceHandle service, unsigned long resetPeriodSeconds,
                              const std::vector<ServiceFailureAction>& actions);

// Null on failure (kErrorServiceDoesNotExist, kErrorAccessDenied, ...).
ServiceHandle openService(ServiceHandle manager, const std::string& serviceName,
                          unsigned long access);

// Starts the service with no arguments; does not wait for it to run.
bool startService(ServiceHandle service);

// Sends a control; `status` receives the service's status as the manager
// reports it with the answer.
bool controlService(ServiceHandle service, unsigned long control, ServiceStatus& status);

bool queryServiceStatus(ServiceHandle service, ServiceStatus& status);

bool deleteService(ServiceHandle service);

// Null is ignored.
void closeServiceHandle(ServiceHandle handle);

// The pause between two calls while waiting on the manager (a retry of
// createService, a poll of a stopping service): Sleep on Windows. The POSIX
// stand-in hands it to a test driver when one takes it, so such waits cost
// a test nothing.
void sleepBetweenServiceCalls(unsigned milliseconds);

}  // namespace platform
