/*
 * Keeps MemoryBudget's shared count under its ceiling with a compare-and-swap loop, and moves a
 * MemoryHold's bytes up or down in both the budget and its connection's total.
 */
#include "net/memory_budget.h"

bool MemoryBudget::tryTake(std::size_t bytes) {
  std::size_t held = held_.load();
  do {
    // Written as held > ceiling - bytes so the sum cannot wrap; a failed exchange reloads held and
    // the check runs again.
    if (bytes > ceiling_ || held > ceiling_ - bytes) return false;
  } while (!held_.compare_exchange_weak(held, held + bytes));
  return true;
}

bool MemoryHold::tryResize(std::size_t bytes) {
  if (bytes > bytes_ && !budget_.tryTake(bytes - bytes_)) return false;
  if (bytes < bytes_) budget_.give(bytes_ - bytes);
  holderTotal_ += bytes;
  holderTotal_ -= bytes_;
  bytes_ = bytes;
  return true;
}

void MemoryHold::resize(std::size_t bytes) {
  if (bytes > bytes_) budget_.take(bytes - bytes_);
  if (bytes < bytes_) budget_.give(bytes_ - bytes);
  holderTotal_ += bytes;
  holderTotal_ -= bytes_;
  bytes_ = bytes;
}
