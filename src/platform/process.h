// Process-level services: id, sleeping, the debugger channel, error texts.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

unsigned long processId();

void sleepMilliseconds(unsigned milliseconds);

// The debugger output channel (OutputDebugStringA on Windows, nothing on
// POSIX): one line of `length` bytes, not NUL-terminated.
void debuggerOutput(const char* line, std::size_t length);

// The calling thread's last system error code (GetLastError / errno).
unsigned long lastSystemError();

// The system's text for an error code (FormatMessageA / strerror).
std::string systemErrorText(unsigned long code);

// Raises the soft limit on open files to the hard one (POSIX), so a busy
// server runs out of connections at max_connections, not at a low default
// of the shell. Nothing to do on Windows. False when the limit could not be
// read or raised.
bool raiseOpenFileLimit();

// CPU time (user and system) another process has used so far, its ended
// threads included; for the benchmark. False when the system cannot tell.
bool processCpuSeconds(unsigned long processId, double& seconds);

}  // namespace platform
