// The pages that watch for cards, and the one prober that serves them all.
//
// However many sessions watch, one thread probes: only while at least one
// session watches, and only the kinds some session watches, each kind at the
// shortest interval any of its watchers asked for. Each session is told what
// changed against what it was told before, so every watcher gets each change
// once, and a new watch (which starts as "nothing there") gets one `present`
// for each card on the reader.
//
// The reader is shared with every page's requests, so the prober keeps its
// pace whatever pages ask: a round of probes never starts sooner than
// kShortestInterval after the last one started. A watch, new or repeated,
// is answered from what the prober already knows: each kind whose last look
// is younger than the watcher's own interval gives its `present` at once,
// without a probe; older knowledge (a kind watched by nobody for a while, or
// never) is not announced, and that kind is looked at in the next round the
// pace allows. So a page may replace its watch as often as it likes: the
// reader still sees at most one round per kShortestInterval, and each kind
// at most one look per the shortest interval its watchers ask for.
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
  // The pace: no round starts sooner than this after the last one, and no
  // page may ask for a shorter interval. Faster, a probe would come before
  // the connection delivers events (its thread looks for them every 100 ms)
  // and the reader would be busy with probes.
  static constexpr std::chrono::milliseconds kShortestInterval{100};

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
  // request that set it (JSON text, empty for none). The `present` events
  // the prober's knowledge allows are queued before it returns. Starts the
  // prober when none runs. Throws std::system_error when no thread can be
  // started.
  void watch(const std::string& clientId, KindSet kinds, std::chrono::milliseconds interval,
             const std::string& tag) EXCLUDES(postOrder_, mutex_);
  void unwatch(const std::string& clientId) EXCLUDES(mutex_);
  // Ends every watch and waits for the prober, which stops after the probe
  // it is making; no prober starts afterwards. Idempotent.
  void shutdown() EXCLUDES(mutex_);

 private:
  using Clock = std::chrono::steady_clock;
  using Seen = std::array<std::optional<Presence>, kCardKindCount>;
  struct Watcher {
    KindSet kinds = 0;
    std::chrono::milliseconds interval{0};
    std::string tag;
    std::array<Presence, kCardKindCount> told;  // what this session was last told
  };
  // What the prober knows of one kind. Times are those of the start of the
  // round that looked; min() for never.
  struct Known {
    Presence presence;
    Clock::time_point seen = Clock::time_point::min();    // when `presence` was seen
    Clock::time_point looked = Clock::time_point::min();  // last look, held off or not
  };
  struct Round {
    KindSet kinds = 0;
    Clock::time_point started;
  };
  struct Outgoing {
    std::string clientId;
    std::string message;
  };

  // False when no prober needs starting (one runs, or shutdown came);
  // throws, with the watch undone, when no thread can be started. A prober
  // that ended by itself is handed over in `ended`, to be joined outside the
  // lock.
  bool startProber(const std::string& clientId, std::thread& ended) REQUIRES(mutex_);
  void proberLoop();
  // Waits until a watched kind is due a look and the pace allows a round;
  // false, and the prober counted as ended, when nobody watches any more.
  bool nextRound(Round& round) EXCLUDES(mutex_);
  // The kinds due a look at `now`; `next` is when the first falls due (max()
  // when nothing is watched).
  KindSet dueKinds(Clock::time_point now, Clock::time_point& next) REQUIRES(mutex_);
  Seen probeAll(KindSet kinds) EXCLUDES(mutex_);
  // Keeps what the round saw; the messages for every watcher whose kinds
  // changed; updates `told`.
  std::vector<Outgoing> learn(const Round& round, const Seen& seen) REQUIRES(postOrder_)
      EXCLUDES(mutex_);
  // The `present` messages a new watch gets from what is known; updates
  // `told`.
  std::vector<Outgoing> fromKnowledge(const std::string& clientId, Watcher& watcher,
                                      Clock::time_point now) REQUIRES(mutex_);
  void post(const std::vector<Outgoing>& messages) REQUIRES(postOrder_) EXCLUDES(mutex_);
  bool closed() EXCLUDES(mutex_);

  const Probe probe_;
  Post post_;

  // postOrder_ is held from deciding a batch of messages (under mutex_) until
  // the batch is queued, so the prober's batches and a watch's first one
  // queue in the order they were decided: a page never hears `removed`
  // before the `present` it follows. Taken before mutex_; held during a post
  // and the log line of a failed one, never during a probe.
  Mutex postOrder_;
  // mutex_ guards the watchers, what is known of each kind, the pace, the
  // prober's thread object and the flags below. Never held during a probe
  // (which takes the reader lock), a post or a log line.
  Mutex mutex_;
  CondVar wake_{mutex_};
  std::map<std::string, Watcher> watchers_ GUARDED_BY(mutex_);
  std::array<Known, kCardKindCount> known_ GUARDED_BY(mutex_);
  // When the last round started. Outlives the prober, so watching and
  // unwatching in turn cannot hurry a round either.
  Clock::time_point lastRound_ GUARDED_BY(mutex_) = Clock::time_point::min();
  std::thread prober_ GUARDED_BY(mutex_);
  bool proberRunning_ GUARDED_BY(mutex_) = false;
  bool closed_ GUARDED_BY(mutex_) = false;
};
