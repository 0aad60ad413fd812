#include "card/card_watch.h"

#include <system_error>
#include <utility>

#include "card/card_event.h"
#include "log/logger.h"

namespace {
using Clock = std::chrono::steady_clock;
}  // namespace

CardWatch::CardWatch(Probe probe) : probe_(std::move(probe)) {}

CardWatch::~CardWatch() { shutdown(); }

void CardWatch::watch(const std::string& clientId, KindSet kinds,
                      std::chrono::milliseconds interval, const std::string& tag) {
  std::thread ended;
  {
    MutexLock lock(mutex_);
    Watcher& watcher = watchers_[clientId];
    watcher = Watcher{kinds, interval, tag, {}};
    stepNow_ = true;
    wake_.signalAll();
    if (closed_ || proberRunning_) return;
    // A prober that ended by itself is joined here, outside the lock.
    ended = std::move(prober_);
    try {
      prober_ = std::thread(&CardWatch::proberLoop, this);
    } catch (const std::system_error&) {
      watchers_.erase(clientId);
      throw;
    }
    proberRunning_ = true;
  }
  if (ended.joinable()) ended.join();
  Logger::instance().info("Card prober started");
}

void CardWatch::unwatch(const std::string& clientId) {
  MutexLock lock(mutex_);
  if (watchers_.erase(clientId) > 0 && watchers_.empty()) wake_.signalAll();
}

void CardWatch::shutdown() {
  std::thread prober;
  {
    MutexLock lock(mutex_);
    closed_ = true;
    watchers_.clear();
    wake_.signalAll();
    prober = std::move(prober_);
  }
  if (prober.joinable()) prober.join();
}

void CardWatch::proberLoop() {
  KindSet kinds = 0;
  std::chrono::milliseconds interval{0};
  while (nextStep(kinds, interval)) {
    post(changes(probeAll(kinds)));
    pause(interval);
  }
  Logger::instance().info("Card prober stopped");
}

bool CardWatch::nextStep(KindSet& kinds, std::chrono::milliseconds& interval) {
  MutexLock lock(mutex_);
  if (closed_ || watchers_.empty()) {
    // Decided under the lock, so a watch() that comes after sees no prober
    // running and starts one.
    proberRunning_ = false;
    return false;
  }
  kinds = 0;
  interval = watchers_.begin()->second.interval;
  for (const auto& entry : watchers_) {
    kinds |= entry.second.kinds;
    if (entry.second.interval < interval) interval = entry.second.interval;
  }
  stepNow_ = false;
  return true;
}

CardWatch::Seen CardWatch::probeAll(KindSet kinds) {
  Seen seen;
  for (CardKind kind : kindsIn(kinds)) {
    // A stop waits for at most the probe under way.
    if (closed()) break;
    seen[static_cast<int>(kind)] = probe_(kind);
  }
  return seen;
}

std::vector<CardWatch::Outgoing> CardWatch::changes(const Seen& seen) {
  std::vector<Outgoing> out;
  MutexLock lock(mutex_);
  for (auto& entry : watchers_) {
    Watcher& watcher = entry.second;
    for (CardKind kind : kindsIn(watcher.kinds)) {
      const std::optional<Presence>& now = seen[static_cast<int>(kind)];
      Presence& told = watcher.told[static_cast<int>(kind)];
      if (!now || *now == told) continue;
      // Another card in its place: the first one left.
      if (told.present)
        out.push_back({entry.first, cardEventMessage(watcher.tag, CardChange::kRemoved, kind, told.uid)});
      if (now->present)
        out.push_back({entry.first, cardEventMessage(watcher.tag, CardChange::kPresent, kind, now->uid)});
      told = *now;
    }
  }
  return out;
}

void CardWatch::post(const std::vector<Outgoing>& messages) {
  std::string failed;
  for (const Outgoing& m : messages) {
    if (m.clientId == failed) continue;
    if (post_ && post_(m.clientId, m.message)) continue;
    // Gone, or not reading what it is sent: watching on is of no use.
    Logger::instance().warning("Card events for client " + m.clientId +
                               " cannot be delivered; its watch ends");
    unwatch(m.clientId);
    failed = m.clientId;
  }
}

void CardWatch::pause(std::chrono::milliseconds interval) {
  const Clock::time_point until = Clock::now() + interval;
  MutexLock lock(mutex_);
  while (!closed_ && !stepNow_ && !watchers_.empty()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    if (left.count() <= 0) return;
    wake_.waitFor(left);
  }
}

bool CardWatch::closed() {
  MutexLock lock(mutex_);
  return closed_;
}
