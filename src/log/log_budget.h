// How much of the log each client may fill. Every line a client's
// connection causes is charged, in bytes, to three buckets: the
// connection's own, its source's (its origin, or its peer address when it
// sent none) and one shared by every client. A line that finds any of them
// empty is left out and counted; one WARNING a second says how many were
// left out and for whom. So a flood from one page, one program or all of
// them together cannot rotate away the history written before it.
//
// Lines are charged to the account that the logging thread has put in place
// with LogAccountScope: each client has a thread of its own, so the lines a
// client causes are the lines its thread logs.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <string>

#include "sync/mutex.h"

using LogClock = std::chrono::steady_clock;

// Bytes that may be spent at once, and how fast they come back.
struct BucketLimits {
  double burstBytes;
  double bytesPerSecond;
};

// A token bucket in bytes. A line is let through while the bucket is not
// empty and may take it below zero by one line, so a long line is never
// starved by a bucket smaller than itself.
class ByteBucket {
 public:
  ByteBucket(BucketLimits limits, LogClock::time_point now)
      : limits_(limits), bytes_(limits.burstBytes), updated_(now) {}

  bool hasRoom(LogClock::time_point now);
  void spend(std::size_t bytes) { bytes_ -= static_cast<double>(bytes); }
  // Whether it has refilled completely: forgetting it then loses nothing.
  bool full(LogClock::time_point now);

 private:
  void refill(LogClock::time_point now);

  BucketLimits limits_;
  double bytes_;
  LogClock::time_point updated_;
};

struct LogBudgetLimits {
  BucketLimits connection;
  BucketLimits source;
  BucketLimits overall;
};

// The defaults keep a 60 s flood below one 10 MB log file: from one source
// 256 KiB + 60 x 32 KiB = 2.1 MiB, from every client together 1 MiB + 60 x
// 128 KiB = 8.5 MiB, so the five backups written before it stay.
constexpr LogBudgetLimits kDefaultLogBudget = {
    {128.0 * 1024, 16.0 * 1024},
    {256.0 * 1024, 32.0 * 1024},
    {1024.0 * 1024, 128.0 * 1024},
};

class LogAccount;

// Shared by every connection of a server; thread-safe.
class LogBudget {
 public:
  explicit LogBudget(LogBudgetLimits limits = kDefaultLogBudget) : limits_(limits) {}
  LogBudget(const LogBudget&) = delete;
  LogBudget& operator=(const LogBudget&) = delete;

  const LogBudgetLimits& limits() const { return limits_; }

  // Whether a line of `bytes` from `account` may be written; charges it if
  // so, counts it as left out if not. `report` gets the WARNING that says
  // what was left out since the last one, when one is due (at most once a
  // second), and is left empty otherwise. One lock a line.
  bool admit(LogAccount& account, std::size_t bytes, LogClock::time_point now,
             std::string& report) EXCLUDES(mutex_);

 private:
  // Sources remembered at most; beyond it, the ones that have refilled are
  // forgotten, and if none has, the newcomers share one bucket.
  static constexpr std::size_t kMaxSources = 4096;

  using LeftOut = std::map<std::string, unsigned long>;

  ByteBucket& sourceBucket(const std::string& source, LogClock::time_point now) REQUIRES(mutex_);
  bool charge(LogAccount& account, std::size_t bytes, LogClock::time_point now) REQUIRES(mutex_);
  // Hands over the counts of what was left out when a report is due.
  bool reportDue(LogClock::time_point now, LeftOut& counts) REQUIRES(mutex_);
  static std::string reportText(const LeftOut& counts);

  const LogBudgetLimits limits_;
  // mutex_ guards everything below: the sources' and the overall buckets,
  // and the count of what was left out.
  Mutex mutex_;
  std::map<std::string, ByteBucket> sources_ GUARDED_BY(mutex_);
  ByteBucket overall_ GUARDED_BY(mutex_){limits_.overall, LogClock::now()};
  LeftOut leftOut_ GUARDED_BY(mutex_);
  bool reported_ GUARDED_BY(mutex_) = false;
  LogClock::time_point lastReport_ GUARDED_BY(mutex_);
};

// One connection's account with a LogBudget. Used by the connection's own
// thread only.
class LogAccount {
 public:
  LogAccount(LogBudget& budget, std::string source);
  LogAccount(const LogAccount&) = delete;
  LogAccount& operator=(const LogAccount&) = delete;

  // "origin https://desk.example.org" or "peer 127.0.0.1": named in the
  // report, and the key of the source's bucket.
  const std::string& source() const { return source_; }
  // Once the request's Origin is known, its lines are charged to it.
  void setSource(std::string source) { source_ = std::move(source); }
  LogBudget& budget() { return budget_; }

 private:
  friend class LogBudget;

  LogBudget& budget_;
  std::string source_;
  ByteBucket own_;
};

// Charges the lines this thread logs to `account` for the scope's life.
class LogAccountScope {
 public:
  explicit LogAccountScope(LogAccount& account);
  ~LogAccountScope();
  LogAccountScope(const LogAccountScope&) = delete;
  LogAccountScope& operator=(const LogAccountScope&) = delete;

 private:
  LogAccount* previous_;
};

// The account of the calling thread, or null when its lines are not a
// client's.
LogAccount* currentLogAccount();
