// Telling the system's service manager that the service is ready or about to
// stop. On Linux that is systemd's notification protocol: one datagram to the
// socket named by $NOTIFY_SOCKET, which systemd sets for a unit of
// Type=notify. Windows reports its states through the service control
// manager instead (service_control.h), so there both calls do nothing.
#pragma once

namespace platform {

// "READY=1": the service accepts clients. False when nobody asked for the
// notification or it could not be sent; either way the service carries on.
bool notifyServiceReady();

// "STOPPING=1": the service has begun to stop.
bool notifyServiceStopping();

}  // namespace platform
