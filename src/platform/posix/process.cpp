#include "platform/process.h"

#include <cerrno>
#include <chrono>
#include <cstring>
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

void debuggerOutput(const std::string&) {}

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
