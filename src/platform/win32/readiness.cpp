#include "platform/readiness.h"

namespace platform {

// The service host reports RUNNING and STOP_PENDING to the service control
// manager itself.
bool notifyServiceReady() { return false; }

bool notifyServiceStopping() { return false; }

}  // namespace platform
