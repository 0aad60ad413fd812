// The bytes all connections together may hold in unsent replies and
// unfinished frames and messages. A peer that stops reading, or sends a large
// frame slowly, holds its bytes for as long as the deadlines allow; without a
// ceiling, many of them hold gigabytes.
#pragma once

#include <atomic>
#include <cstddef>

class MemoryBudget {
 public:
  explicit MemoryBudget(std::size_t ceiling) : ceiling_(ceiling) {}
  MemoryBudget(const MemoryBudget&) = delete;
  MemoryBudget& operator=(const MemoryBudget&) = delete;

  std::size_t ceiling() const { return ceiling_; }
  std::size_t held() const { return held_.load(); }
  // Adds `bytes` when the total stays within the ceiling.
  bool tryTake(std::size_t bytes);
  // Adds `bytes` whatever the total: for a taker that has just ended others,
  // whose bytes come back as their threads unwind.
  void take(std::size_t bytes) { held_.fetch_add(bytes); }
  void give(std::size_t bytes) { held_.fetch_sub(bytes); }

 private:
  const std::size_t ceiling_;
  std::atomic<std::size_t> held_{0};
};

// What one piece of a connection holds (a reply being sent, a frame being
// read, a message being assembled), counted in the budget and in the
// connection's own total, and given back when it goes. Used by one thread.
class MemoryHold {
 public:
  MemoryHold(MemoryBudget& budget, std::atomic<std::size_t>& holderTotal)
      : budget_(budget), holderTotal_(holderTotal) {}
  ~MemoryHold() { release(); }
  MemoryHold(const MemoryHold&) = delete;
  MemoryHold& operator=(const MemoryHold&) = delete;

  std::size_t bytes() const { return bytes_; }
  // Holds `bytes` instead of what it held; false, unchanged, when the growth
  // does not fit under the ceiling.
  bool tryResize(std::size_t bytes);
  // The same without looking at the ceiling.
  void resize(std::size_t bytes);
  void release() { resize(0); }

 private:
  MemoryBudget& budget_;
  std::atomic<std::size_t>& holderTotal_;
  std::size_t bytes_ = 0;
};
