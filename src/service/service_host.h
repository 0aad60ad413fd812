// The side of the program that talks to the service control manager while it
// runs as a service: the dispatcher hand-over (service_host.cpp), the service
// entry point (service_main.cpp), the control handler and the stop thread
// (service_control_handler.cpp), and the status record every report sends
// (service_status.cpp). ServiceManager::runAsDaemon() is the way in.
//
// Three threads report: the dispatcher's (the control handler), the service
// entry point's, and the stop thread. g_serviceStatus and g_checkPoint are
// therefore only touched through the functions below, under one lock.
#pragma once

#include <string>

#include "platform/service_control.h"

// The name in the dispatcher table; the service entry point replaces it by
// the name the dispatcher passes.
extern std::string g_serviceName;

// The handle the control handler was registered with; null before.
extern platform::ServiceStatusHandle g_statusHandle;
// The state reported to the service control manager; every report sends the
// whole record.
extern platform::ServiceStatus g_serviceStatus;
// The next check point; only START_PENDING and STOP_PENDING reports use one.
extern unsigned long g_checkPoint;

// The service entry point in the dispatcher table, run on the thread the
// dispatcher creates for the service. Returns once STOPPED was reported.
void serviceMain(unsigned long argc, char** argv);

// Registered with the dispatcher; runs on the dispatcher's thread.
void serviceControlHandler(unsigned long control);

// Sets state, Win32 exit code and wait hint; the check point is the next
// number for the two pending states and 0 otherwise. Sends the record and
// tells whether the manager took it.
bool reportServiceStatus(unsigned long state, unsigned long win32ExitCode, unsigned long waitHint);

// Body of the detached thread a stop or shutdown control starts.
void stopServiceAsync();
