// When to ping a quiet client and when to give up on it: a peer that has
// gone away without closing (a sleeping laptop, a pulled cable) is noticed
// and its connection freed.
#pragma once

#include <chrono>

class PingSchedule {
 public:
  using Clock = std::chrono::steady_clock;

  enum class Due {
    kNothing,
    kPing,    // send a ping now
    kGiveUp,  // the ping went unanswered: close the connection
  };

  // A zero `interval` never pings.
  PingSchedule(std::chrono::milliseconds interval, std::chrono::milliseconds timeout,
               Clock::time_point now);

  // Any frame from the peer shows it is there, a pong or not.
  void heard(Clock::time_point now);
  // Call regularly; kPing also counts the ping as sent.
  Due check(Clock::time_point now);

 private:
  const std::chrono::milliseconds interval_;
  const std::chrono::milliseconds timeout_;
  Clock::time_point lastHeard_;
  bool pingOutstanding_ = false;
  Clock::time_point pingSent_;
};
