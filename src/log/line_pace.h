// Lets a log line that any client thread may cause through at most once per
// interval, and counts the ones held back, so a flood of refusals costs the
// log one line a second.
#pragma once

#include <chrono>
#include <cstdint>

#include "sync/mutex.h"

class LinePace {
 public:
  explicit LinePace(std::chrono::milliseconds interval) : interval_(interval) {}

  // True when the line may be written now; `heldBack` then gets how many
  // were not written since the last one that was.
  bool due(std::uint64_t& heldBack) EXCLUDES(mutex_);
  // The same, for a line that does not say how many were held back.
  bool due() EXCLUDES(mutex_) {
    std::uint64_t ignored = 0;
    return due(ignored);
  }

 private:
  using Clock = std::chrono::steady_clock;

  const std::chrono::milliseconds interval_;
  Mutex mutex_;
  bool said_ GUARDED_BY(mutex_) = false;
  Clock::time_point last_ GUARDED_BY(mutex_);
  std::uint64_t heldBack_ GUARDED_BY(mutex_) = 0;
};
