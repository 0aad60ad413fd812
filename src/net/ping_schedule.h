// When to ping a quiet client and when to give up on it: a peer that has
// gone away without closing (a sleeping laptop, a pulled cable) is noticed
// and its connection freed. Only a data frame, or a pong carrying the
// payload of the ping outstanding, shows the peer is there: unsolicited
// pongs, the peer's own pings and anything else cost nothing to send
// without reading, so they would hold a place for ever.
#pragma once

#include <chrono>
#include <string>

#include "net/frame.h"

class PingSchedule {
 public:
  using Clock = std::chrono::steady_clock;

  enum class Due {
    kNothing,
    kPing,    // send a ping carrying pingPayload() now
    kGiveUp,  // the ping went unanswered: close the connection
  };

  // A zero `interval` never pings.
  PingSchedule(std::chrono::milliseconds interval, std::chrono::milliseconds timeout,
               Clock::time_point now);

  // Every frame from the peer; those that show life restart the interval.
  void heard(const WebSocketFrame& frame, Clock::time_point now);
  // Call regularly, whether frames arrive or not; kPing also counts the
  // ping as sent.
  Due check(Clock::time_point now);
  // The payload of the latest ping: fresh random bytes each time, so a
  // pong can only match it once the ping has been read.
  const std::string& pingPayload() const { return pingPayload_; }

 private:
  const std::chrono::milliseconds interval_;
  const std::chrono::milliseconds timeout_;
  Clock::time_point lastHeard_;
  bool pingOutstanding_ = false;
  Clock::time_point pingSent_;
  std::string pingPayload_;
};
