#include "card/card_watch.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "card/card_event.h"
#include "log/logger.h"

using std::chrono::milliseconds;

CardWatch::CardWatch(Probe probe) : probe_(std::move(probe)) {}

CardWatch::~CardWatch() { shutdown(); }

void CardWatch::watch(const std::string& clientId, KindSet kinds, milliseconds interval,
                      const std::string& tag) {
  std::thread ended;
  bool started = false;
  {
    MutexLock order(postOrder_);
    std::vector<Outgoing> first;
    {
      MutexLock lock(mutex_);
      if (closed_) return;
      Watcher& watcher = watchers_[clientId];
      watcher = Watcher{kinds, interval, tag, {}};
      started = startProber(clientId, ended);
      first = fromKnowledge(clientId, watcher, Clock::now());
      // A new kind or a shorter interval may be due sooner than the prober
      // planned.
      wake_.signalAll();
    }
    post(first);
  }
  if (ended.joinable()) ended.join();
  if (started) Logger::instance().info("Card prober started");
}

bool CardWatch::startProber(const std::string& clientId, std::thread& ended) {
  if (proberRunning_) return false;
  ended = std::move(prober_);
  try {
    prober_ = std::thread(&CardWatch::proberLoop, this);
  } catch (const std::system_error&) {
    // Kept for a later start or shutdown to join; a joinable thread must
    // not be dropped.
    prober_ = std::move(ended);
    watchers_.erase(clientId);
    throw;
  }
  proberRunning_ = true;
  return true;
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
  Round round;
  while (nextRound(round)) {
    const Seen seen = probeAll(round.kinds);
    MutexLock order(postOrder_);
    post(learn(round, seen));
  }
  Logger::instance().info("Card prober stopped");
}

bool CardWatch::nextRound(Round& round) {
  MutexLock lock(mutex_);
  for (;;) {
    if (closed_ || watchers_.empty()) {
      // Decided under the lock, so a watch() that comes after sees no prober
      // running and starts one.
      proberRunning_ = false;
      return false;
    }
    const Clock::time_point now = Clock::now();
    Clock::time_point due;
    round.kinds = dueKinds(now, due);
    const Clock::time_point paced = lastRound_ + kShortestInterval;
    if (round.kinds != 0 && now >= paced) {
      round.started = lastRound_ = now;
      for (CardKind kind : kindsIn(round.kinds)) known_[static_cast<int>(kind)].looked = now;
      return true;
    }
    // Cut short by any change of the watches, and then planned again.
    if (due == Clock::time_point::max()) {
      wake_.wait();
    } else {
      wake_.waitFor(std::chrono::ceil<milliseconds>(std::max(due, paced) - now));
    }
  }
}

KindSet CardWatch::dueKinds(Clock::time_point now, Clock::time_point& next) {
  std::array<milliseconds, kCardKindCount> every;
  every.fill(milliseconds::max());
  for (const auto& entry : watchers_) {
    for (CardKind kind : kindsIn(entry.second.kinds)) {
      milliseconds& shortest = every[static_cast<int>(kind)];
      shortest = std::min(shortest, entry.second.interval);
    }
  }
  KindSet due = 0;
  next = Clock::time_point::max();
  for (int k = 0; k < kCardKindCount; ++k) {
    if (every[k] == milliseconds::max()) continue;
    const Clock::time_point at = known_[k].looked + every[k];
    if (at <= now) due |= kindBit(static_cast<CardKind>(k));
    next = std::min(next, at);
  }
  return due;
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

std::vector<CardWatch::Outgoing> CardWatch::learn(const Round& round, const Seen& seen) {
  std::vector<Outgoing> out;
  MutexLock lock(mutex_);
  for (int k = 0; k < kCardKindCount; ++k) {
    if (!seen[k]) continue;
    known_[k].presence = *seen[k];
    known_[k].seen = round.started;
  }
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

std::vector<CardWatch::Outgoing> CardWatch::fromKnowledge(const std::string& clientId,
                                                          Watcher& watcher, Clock::time_point now) {
  std::vector<Outgoing> out;
  for (CardKind kind : kindsIn(watcher.kinds)) {
    const Known& known = known_[static_cast<int>(kind)];
    // Older than the watcher's own interval: its own watch would have looked
    // again since, so the card may be gone. The next round tells instead.
    if (known.seen + watcher.interval <= now) continue;
    watcher.told[static_cast<int>(kind)] = known.presence;
    if (known.presence.present)
      out.push_back({clientId, cardEventMessage(watcher.tag, CardChange::kPresent, kind,
                                                known.presence.uid)});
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

bool CardWatch::closed() {
  MutexLock lock(mutex_);
  return closed_;
}
