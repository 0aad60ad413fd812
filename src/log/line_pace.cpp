/*
 * The first call passes; later calls pass once interval_ has elapsed since the last call that
 * passed.
 */
#include "log/line_pace.h"

bool LinePace::due(std::uint64_t& heldBack) {
  MutexLock lock(mutex_);
  Clock::time_point now = Clock::now();
  if (said_ && now - last_ < interval_) {
    ++heldBack_;
    return false;
  }
  said_ = true;
  last_ = now;
  heldBack = heldBack_;
  heldBack_ = 0;
  return true;
}
