// The service control manager through advapi32. Each function is one call;
// the only additions are the two functions of the system's calling
// convention that the dispatcher and the control handler require.
#include "platform/service_control.h"

#include <atomic>

#include "platform/win32/windows_headers.h"

namespace platform {

namespace {

// One service per process: the entry point and the control handler the
// system calls through the thunks below.
std::atomic<ServiceMainFunction> g_serviceMain{nullptr};
std::atomic<ServiceControlHandler> g_controlHandler{nullptr};

// The system's dispatcher calls this with the service's arguments. It forwards them to the
// function that startServiceDispatcher stored, or does nothing when that function is null.
VOID WINAPI serviceMainThunk(DWORD argc, LPSTR* argv) {
  ServiceMainFunction serviceMain = g_serviceMain.load();
  if (serviceMain != nullptr) serviceMain(argc, argv);
}

// Receives each control code from the system and passes it to the handler that
// registerServiceControlHandler stored; with a null handler the code is ignored.
VOID WINAPI controlHandlerThunk(DWORD control) {
  ServiceControlHandler handler = g_controlHandler.load();
  if (handler != nullptr) handler(control);
}

SC_HANDLE scHandle(ServiceHandle handle) { return static_cast<SC_HANDLE>(handle); }

// Copies field by field between the portable record and SERVICE_STATUS, so the portable type need
// not share the system's layout.
SERVICE_STATUS toSystem(const ServiceStatus& status) {
  SERVICE_STATUS out;
  out.dwServiceType = status.serviceType;
  out.dwCurrentState = status.currentState;
  out.dwControlsAccepted = status.controlsAccepted;
  out.dwWin32ExitCode = status.win32ExitCode;
  out.dwServiceSpecificExitCode = status.serviceSpecificExitCode;
  out.dwCheckPoint = status.checkPoint;
  out.dwWaitHint = status.waitHint;
  return out;
}

ServiceStatus fromSystem(const SERVICE_STATUS& status) {
  ServiceStatus out;
  out.serviceType = status.dwServiceType;
  out.currentState = status.dwCurrentState;
  out.controlsAccepted = status.dwControlsAccepted;
  out.win32ExitCode = status.dwWin32ExitCode;
  out.serviceSpecificExitCode = status.dwServiceSpecificExitCode;
  out.checkPoint = status.dwCheckPoint;
  out.waitHint = status.dwWaitHint;
  return out;
}

}  // namespace

// Meaningful only right after a failing call in this file; any system call in between can
// overwrite the thread's code.
unsigned long lastServiceError() { return GetLastError(); }

// The entry point is stored before the dispatcher starts, because the thunk reads it once the
// system calls back. StartServiceCtrlDispatcherA returns only after the service has stopped, so
// name outlives every use of the table.
bool startServiceDispatcher(const std::string& serviceName, ServiceMainFunction serviceMain) {
  g_serviceMain.store(serviceMain);
  std::string name = serviceName;  // the table wants a writable text
  // The table ends with an all-null entry, which marks its end for the dispatcher.
  SERVICE_TABLE_ENTRYA table[] = {{&name[0], serviceMainThunk}, {nullptr, nullptr}};
  return StartServiceCtrlDispatcherA(table) != 0;
}

ServiceStatusHandle registerServiceControlHandler(const std::string& serviceName,
                                                  ServiceControlHandler handler) {
  // Stored before registration so that a control arriving right after registration already finds
  // the handler.
  g_controlHandler.store(handler);
  return RegisterServiceCtrlHandlerA(serviceName.c_str(), controlHandlerThunk);
}

bool setServiceStatus(ServiceStatusHandle handle, const ServiceStatus& status) {
  SERVICE_STATUS record = toSystem(status);
  return SetServiceStatus(static_cast<SERVICE_STATUS_HANDLE>(handle), &record) != 0;
}

// Null machine and database names open the active database on the local machine; the result is
// null on failure.
ServiceHandle openServiceManager(unsigned long access) {
  return OpenSCManagerA(nullptr, nullptr, access);
}

// Returns the new service's handle, or null with the reason left for lastServiceError; the handle
// is released with closeServiceHandle.
ServiceHandle createService(ServiceHandle manager, const ServiceDefinition& definition) {
  return CreateServiceA(scHandle(manager), definition.name.c_str(), definition.displayName.c_str(),
                        definition.desiredAccess, definition.serviceType, definition.startType,
                        definition.errorControl, definition.commandLine.c_str(),
                        nullptr,   // load order group
                        nullptr,   // tag
                        nullptr,   // dependencies
                        nullptr,   // account: local system
                        nullptr);  // password
}

bool setServiceDescription(ServiceHandle service, const std::string& description) {
  std::string text = description;  // the record wants a writable text
  SERVICE_DESCRIPTIONA record;
  // text stays alive until ChangeServiceConfig2A returns, which is as long as the record must
  // point at it.
  record.lpDescription = &text[0];
  return ChangeServiceConfig2A(scHandle(service), SERVICE_CONFIG_DESCRIPTION, &record) != 0;
}

// Actions keep their order, so the first entry applies to the first failure. The reset period is
// in seconds while each delay is in milliseconds.
bool setServiceFailureActions(ServiceHandle service, unsigned long resetPeriodSeconds,
                              const std::vector<ServiceFailureAction>& actions) {
  std::vector<SC_ACTION> list;
  for (const ServiceFailureAction& action : actions) {
    SC_ACTION entry;
    // The portable type values pass through unchanged, so they must equal the system's
    // SC_ACTION_TYPE numbers.
    entry.Type = static_cast<SC_ACTION_TYPE>(action.type);
    entry.Delay = action.delayMs;
    list.push_back(entry);
  }
  SERVICE_FAILURE_ACTIONSA record;
  record.dwResetPeriod = resetPeriodSeconds;
  // Null reboot message and command leave those settings as they were.
  record.lpRebootMsg = nullptr;
  record.lpCommand = nullptr;
  record.cActions = static_cast<DWORD>(list.size());
  // An empty list becomes a null array, which ChangeServiceConfig2A takes as leaving the existing
  // actions and reset period unchanged.
  record.lpsaActions = list.empty() ? nullptr : list.data();
  return ChangeServiceConfig2A(scHandle(service), SERVICE_CONFIG_FAILURE_ACTIONS, &record) != 0;
}

ServiceHandle openService(ServiceHandle manager, const std::string& serviceName,
                          unsigned long access) {
  return OpenServiceA(scHandle(manager), serviceName.c_str(), access);
}

// Starts the service without passing it any arguments.
bool startService(ServiceHandle service) { return StartServiceA(scHandle(service), 0, nullptr) != 0; }

// status is filled in whether or not the control succeeds; it holds zeros where the system wrote
// nothing. The saved error code is restored afterwards so that lastServiceError still reports the
// failed control.
bool controlService(ServiceHandle service, unsigned long control, ServiceStatus& status) {
  SERVICE_STATUS record = {};
  const BOOL ok = ControlService(scHandle(service), control, &record);
  // Read the code before anything else can overwrite it.
  const DWORD error = GetLastError();
  status = fromSystem(record);
  SetLastError(error);
  return ok != 0;
}

// status is left untouched when the query fails.
bool queryServiceStatus(ServiceHandle service, ServiceStatus& status) {
  SERVICE_STATUS record = {};
  if (!QueryServiceStatus(scHandle(service), &record)) return false;
  status = fromSystem(record);
  return true;
}

// Marks the service for deletion; the system removes it once it has stopped and every handle to it
// is closed.
bool deleteService(ServiceHandle service) { return DeleteService(scHandle(service)) != 0; }

// A null handle is ignored, so the result of a failed open can be passed here without a check.
void closeServiceHandle(ServiceHandle handle) {
  if (handle != nullptr) CloseServiceHandle(scHandle(handle));
}

}  // namespace platform
