// What every fuzz target shares: a logger that writes nothing (lines cost
// time and disk), and a check that stops the run where an invariant breaks.
#pragma once

#include <cstdlib>

#include "log/logger.h"

namespace fuzz {

inline void silenceLogger() {
  LoggerConfig quiet;
  quiet.console_output = false;
  quiet.file_output = false;
  Logger::instance().initialize(quiet);
}

// libFuzzer keeps the input that aborted.
inline void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace fuzz
