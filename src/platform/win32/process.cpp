/*
 * Thin Win32 wrappers for the process id, sleeping, debugger output, system error codes and their
 * text. It also reads the CPU time of a process found by its id.
 */
#include "platform/process.h"

#include "platform/win32/windows_headers.h"

namespace platform {

unsigned long processId() { return GetCurrentProcessId(); }

void sleepMilliseconds(unsigned milliseconds) { Sleep(milliseconds); }

void debuggerOutput(const char* line, std::size_t length) {
  // Copied into a string so OutputDebugStringA gets the terminating NUL it needs; line itself need
  // not be terminated.
  OutputDebugStringA(std::string(line, length).c_str());
}

unsigned long lastSystemError() { return GetLastError(); }

std::string systemErrorText(unsigned long code) {
  std::string text = win32::formatMessageLine(code);
  if (text.empty()) text = "Unknown error " + std::to_string(code);
  return text;
}

// Windows has no per-process soft limit on sockets to raise.
bool raiseOpenFileLimit() { return true; }

bool processCpuSeconds(unsigned long processId, double& seconds) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(processId));
  if (process == nullptr) return false;
  FILETIME created, ended, kernel, user;
  const bool ok = GetProcessTimes(process, &created, &ended, &kernel, &user) != 0;
  CloseHandle(process);
  if (!ok) return false;
  auto hundredNs = [](const FILETIME& t) {
    return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  };
  // FILETIME counts 100-nanosecond units, so kernel plus user of 25,000,000 gives 2.5 seconds.
  seconds = static_cast<double>(hundredNs(kernel) + hundredNs(user)) / 1e7;
  return true;
}

}  // namespace platform
