// The top of the main thread: an exception that escapes a run ends it with a
// FATAL line and exit code 1 instead of terminating the process.
#pragma once

#include <exception>
#include <string>

#include "log/logger.h"

template <typename Body>
int runGuarded(Body body) {
  try {
    return body();
  } catch (const std::exception& e) {
    Logger::instance().fatal(std::string("Unhandled exception: ") + e.what());
  } catch (...) {
    Logger::instance().fatal("Unknown exception occurred");
  }
  return 1;
}
