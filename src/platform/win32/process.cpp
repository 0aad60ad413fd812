#include "platform/process.h"

#include "platform/win32/windows_headers.h"

namespace platform {

unsigned long processId() { return GetCurrentProcessId(); }

void sleepMilliseconds(unsigned milliseconds) { Sleep(milliseconds); }

void debuggerOutput(const std::string& line) { OutputDebugStringA(line.c_str()); }

unsigned long lastSystemError() { return GetLastError(); }

std::string systemErrorText(unsigned long code) {
  std::string text = win32::formatMessageLine(code);
  if (text.empty()) text = "Unknown error " + std::to_string(code);
  return text;
}

// Windows has no per-process soft limit on sockets to raise.
bool raiseOpenFileLimit() { return true; }

}  // namespace platform
