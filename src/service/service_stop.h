// How a stop control meets the service entry point. The control handler
// asks for the stop; a detached thread carries it out on the manager; the
// entry point waits for every such thread before it reports STOPPED and
// before anything it owns goes away, and honours a stop that came while it
// was still starting. Used only inside the service host.
#pragma once

#include <memory>

class ServiceManager;

// A new service life: no stop asked for, none in progress.
void resetServiceStop();

// The control handler's part of a stop or shutdown: starts the stop thread
// on the current manager, or, when the entry point has none yet, leaves the
// request for takeServiceManager().
void requestServiceStop();

// The entry point's manager: ServiceManager::s_instance, or else a new one
// placed in `owned`. A stop asked for before the manager was there is passed
// on to it, so its start() will not start anything.
ServiceManager& takeServiceManager(std::unique_ptr<ServiceManager>& owned);

// Waits until every stop thread has finished; the Win32 exit code they leave
// for the final report (0, or 1066 when a stop failed).
unsigned long waitForServiceStop();
