// The service host's status record, shared by the dispatcher's thread, the
// service entry point's thread and the stop thread. Every change of
// g_serviceStatus or g_checkPoint, and the report that sends it, happens
// under one lock, so reports reach the manager in the order the record took
// them and no check point is used twice. Used only inside the service host.
#pragma once

#include "platform/service_control.h"

// Fills the record with its set-up values (own process, START_PENDING, all
// controls accepted, wait hint 3000), remembers `handle` for every report
// and starts the check points again at 1.
void setUpServiceStatus(platform::ServiceStatusHandle handle);

enum class ReportOutcome { kSent, kSendFailed, kNotInExpectedState };

// reportServiceStatus, made only while the current state is `expected`: a
// transition another thread has overtaken (a stop that came during the
// start, a pause that met the end of the service) is not reported.
ReportOutcome reportServiceStatusFrom(unsigned long expected, unsigned long state,
                                      unsigned long win32ExitCode, unsigned long waitHint);

// Sends the current state, exit code and wait hint again (a pending state
// takes the next check point).
bool reportCurrentServiceStatus();
