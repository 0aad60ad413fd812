/*
 * Charges each client line to the account's own bucket, its source's bucket and the overall bucket
 * under the budget's mutex. Refused lines are counted per source, and at most once a second those
 * counts are handed off for a report. t_account holds the account set by the innermost
 * LogAccountScope.
 */
#include "log/log_budget.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// Each thread has its own pointer, and it stays null until a LogAccountScope sets it.
thread_local LogAccount* t_account = nullptr;

// The report names the sources that lost the most lines, not all of them.
constexpr std::size_t kSourcesNamed = 3;
const std::string kOtherSources = "other sources";

}  // namespace

void ByteBucket::refill(LogClock::time_point now) {
  // A clock reading that is not later than the last refill adds nothing, so the elapsed time is
  // never negative.
  if (now <= updated_) return;
  const double seconds = std::chrono::duration<double>(now - updated_).count();
  // At 16 KiB a second, a bucket at -1000 bytes holds -1000 + 8192 = 7192 after half a second,
  // capped at burstBytes.
  bytes_ = std::min(limits_.burstBytes, bytes_ + seconds * limits_.bytesPerSecond);
  updated_ = now;
}

bool ByteBucket::hasRoom(LogClock::time_point now) {
  refill(now);
  return bytes_ > 0;
}

bool ByteBucket::full(LogClock::time_point now) {
  refill(now);
  return bytes_ >= limits_.burstBytes;
}

ByteBucket& LogBudget::sourceBucket(const std::string& source, LogClock::time_point now) {
  auto found = sources_.find(source);
  if (found != sources_.end()) return found->second;
  if (sources_.size() >= kMaxSources) {
    for (auto it = sources_.begin(); it != sources_.end();) {
      it = it->second.full(now) ? sources_.erase(it) : std::next(it);
    }
  }
  // If no bucket has refilled, the newcomer uses the "other sources" key. emplace returns the
  // existing entry when that key is already present, so all overflow sources share one bucket.
  const std::string& key = sources_.size() < kMaxSources ? source : kOtherSources;
  return sources_.emplace(key, ByteBucket(limits_.source, now)).first->second;
}

bool LogBudget::admit(LogAccount& account, std::size_t bytes, LogClock::time_point now,
                      std::string& report) {
  bool admitted;
  LeftOut counts;
  {
    MutexLock lock(mutex_);
    admitted = charge(account, bytes, now);
    if (!reportDue(now, counts)) return admitted;
  }
  report = reportText(counts);  // built outside the lock
  return admitted;
}

bool LogBudget::charge(LogAccount& account, std::size_t bytes, LogClock::time_point now) {
  ByteBucket& source = sourceBucket(account.source(), now);
  // All three buckets are checked before any is spent, so a refused line charges none of them. The
  // refusal is counted under the account's own source name.
  if (!account.own_.hasRoom(now) || !source.hasRoom(now) || !overall_.hasRoom(now)) {
    ++leftOut_[account.source()];
    return false;
  }
  account.own_.spend(bytes);
  source.spend(bytes);
  overall_.spend(bytes);
  return true;
}

bool LogBudget::reportDue(LogClock::time_point now, LeftOut& counts) {
  if (leftOut_.empty() || (reported_ && now - lastReport_ < std::chrono::seconds(1))) return false;
  reported_ = true;
  lastReport_ = now;
  // counts arrives empty, so the swap also clears leftOut_ for the next interval.
  counts.swap(leftOut_);
  return true;
}

std::string LogBudget::reportText(const LeftOut& leftOut) {
  std::vector<std::pair<std::string, unsigned long>> counts(leftOut.begin(), leftOut.end());
  std::sort(counts.begin(), counts.end(),
            [](const auto& a, const auto& b) { return a.second > b.second; });
  unsigned long total = 0;
  for (const auto& entry : counts) total += entry.second;
  std::string text = "Log budget reached: " + std::to_string(total) +
                     " lines caused by clients were left out (";
  // Counts A:5, B:3, C:2, D:1, E:1 give "12 lines ... (A: 5, B: 3, C: 2, 2 more sources: 2)".
  for (std::size_t i = 0; i < counts.size() && i < kSourcesNamed; ++i) {
    if (i > 0) text += ", ";
    text += counts[i].first + ": " + std::to_string(counts[i].second);
  }
  if (counts.size() > kSourcesNamed) {
    unsigned long rest = 0;
    for (std::size_t i = kSourcesNamed; i < counts.size(); ++i) rest += counts[i].second;
    text += ", " + std::to_string(counts.size() - kSourcesNamed) + " more sources: " +
            std::to_string(rest);
  }
  return text + ")";
}

LogAccount::LogAccount(LogBudget& budget, std::string source)
    : budget_(budget), source_(std::move(source)), own_(budget.limits().connection, LogClock::now()) {}

// The previous account is kept so that the destructor restores it when scopes are nested.
LogAccountScope::LogAccountScope(LogAccount& account) : previous_(t_account) { t_account = &account; }

LogAccountScope::~LogAccountScope() { t_account = previous_; }

LogAccount* currentLogAccount() { return t_account; }
