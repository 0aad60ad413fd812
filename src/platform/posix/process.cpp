#include "platform/process.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>
#include <sys/resource.h>
#include <unistd.h>

namespace platform {

namespace {
// strerror_r comes in two shapes (XSI returns int, GNU returns char*);
// overloads pick whichever the C library declares.
[[maybe_unused]] std::string errorTextFrom(int result, const char* buffer) {
  return result == 0 ? std::string(buffer) : std::string();
}
[[maybe_unused]] std::string errorTextFrom(const char* result, const char*) {
  return result != nullptr ? std::string(result) : std::string();
}
}  // namespace

unsigned long processId() { return static_cast<unsigned long>(getpid()); }

void sleepMilliseconds(unsigned milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void debuggerOutput(const char*, std::size_t) {}

// Linux's /proc/<id>/stat: utime and stime are the 14th and 15th fields,
// counted after the command name's closing parenthesis (the name may hold
// spaces).
bool processCpuSeconds(unsigned long processId, double& seconds) {
  std::ifstream stat("/proc/" + std::to_string(processId) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::string::size_type close = text.rfind(')');
  if (close == std::string::npos) return false;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  unsigned long long user = 0, system = 0;
  for (int n = 3; n <= 15 && fields >> field; ++n) {
    if (n == 14) user = std::stoull(field);
    if (n == 15) system = std::stoull(field);
  }
  const long ticks = sysconf(_SC_CLK_TCK);
  if (!fields || ticks <= 0) return false;
  seconds = static_cast<double>(user + system) / static_cast<double>(ticks);
  return true;
}

unsigned long lastSystemError() { return static_cast<unsigned long>(errno); }

std::string systemErrorText(unsigned long code) {
  char buffer[256] = {0};
  std::string text = errorTextFrom(strerror_r(static_cast<int>(code), buffer, sizeof(buffer)), buffer);
  if (text.empty()) text = "Unknown error " + std::to_string(code);
  return text;
}

bool raiseOpenFileLimit() {
  rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
  if (limit.rlim_cur == limit.rlim_max) return true;
  limit.rlim_cur = limit.rlim_max;
  return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

}  // namespace platform
