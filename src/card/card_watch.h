// The pages that watch for cards, and the one prober that serves them all.
//
// However many sessions watch, one thread probes: only while at least one
// session watches, only the kinds some session watches, at the shortest
// interval any of them asked for. Each session is told what changed against
// what it was told before, so every watcher gets each change once, and a new
// watch (which starts as "nothing there") gets one `present` for each card
// already on the reader.
//
// The prober never holds mutex_ while it probes or posts: a probe takes the
// reader lock itself (Probe), and a post only queues the message on the
// session, whose own thread sends it after any reply it is sending (Post).
#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "card/card_kind.h"
#include "card/card_probe.h"
#include "sync/mutex.h"

class CardWatch {
 public:
  // Probes one kind under the reader lock; nullopt when it may not now (no
  // port, or a page is in the middle of a card session).
  using Probe = std::function<std::optional<Presence>(CardKind kind)>;
  // Queues a message for a client without waiting for the send; false when
  // the client is gone or not taking its messages.
  using Post = std::function<bool(const std::string& clientId, const std::string& message)>;

  explicit CardWatch(Probe probe);
  ~CardWatch();
  CardWatch(const CardWatch&) = delete;
  CardWatch& operator=(const CardWatch&) = delete;

  // Set before any watch; read without a lock afterwards.
  void setPost(Post post) { post_ = std::move(post); }

  // Sets the client's watch, replacing any it had; `tag` is the tag of the
  // request that set it (JSON text, empty for none). Starts the prober when
  // none runs. Throws std::system_error when no thread can be started.
  void watch(const std::string& clientId, KindSet kinds, std::chrono::milliseconds interval,
             const std::string& tag) EXCLUDES(mutex_);
  void unwatch(const std::string& clientId) EXCLUDES(mutex_);
  // Ends every watch and waits for the prober, which stops after the probe
  // it is making; no prober starts afterwards. Idempotent.
  void shutdown() EXCLUDES(mutex_);

 private:
  using Seen = std::array<std::optional<Presence>, kCardKindCount>;
  struct Watcher {
    KindSet kinds = 0;
    std::chrono::milliseconds interval{0};
    std::string tag;
    std::array<Presence, kCardKindCount> told;  // what this session was last told
  };
  struct Outgoing {
    std::string clientId;
    std::string message;
  };

  void proberLoop();
  // The union of watched kinds and the shortest interval; false, and the
  // prober counted as ended, when nobody watches any more.
  bool nextStep(KindSet& kinds, std::chrono::milliseconds& interval) EXCLUDES(mutex_);
  Seen probeAll(KindSet kinds) EXCLUDES(mutex_);
  // The messages for every watcher whose kinds changed; updates `told`.
  std::vector<Outgoing> changes(const Seen& seen) EXCLUDES(mutex_);
  void post(const std::vector<Outgoing>& messages) EXCLUDES(mutex_);
  // Waits out the interval; cut short by a new watch, by the last watch
  // ending or by shutdown.
  void pause(std::chrono::milliseconds interval) EXCLUDES(mutex_);
  bool closed() EXCLUDES(mutex_);

  const Probe probe_;
  Post post_;

  // mutex_ guards the watchers, the prober's thread object and the flags
  // below. Never held during a probe (which takes the reader lock), a post
  // or a log line.
  Mutex mutex_;
  CondVar wake_{mutex_};
  std::map<std::string, Watcher> watchers_ GUARDED_BY(mutex_);
  std::thread prober_ GUARDED_BY(mutex_);
  bool proberRunning_ GUARDED_BY(mutex_) = false;
  bool stepNow_ GUARDED_BY(mutex_) = false;  // a new watch wants its first look
  bool closed_ GUARDED_BY(mutex_) = false;
};
