// The pause between two calls to the service control manager.
#include "platform/service_control.h"
#include "platform/win32/windows_headers.h"

namespace platform {

void sleepBetweenServiceCalls(unsigned milliseconds) { Sleep(milliseconds); }

}  // namespace platform
