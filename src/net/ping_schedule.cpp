#include "net/ping_schedule.h"

PingSchedule::PingSchedule(std::chrono::milliseconds interval, std::chrono::milliseconds timeout,
                           Clock::time_point now)
    : interval_(interval), timeout_(timeout), lastHeard_(now) {}

void PingSchedule::heard(Clock::time_point now) {
  lastHeard_ = now;
  pingOutstanding_ = false;
}

PingSchedule::Due PingSchedule::check(Clock::time_point now) {
  if (interval_.count() <= 0) return Due::kNothing;
  if (pingOutstanding_) return now - pingSent_ >= timeout_ ? Due::kGiveUp : Due::kNothing;
  if (now - lastHeard_ < interval_) return Due::kNothing;
  pingOutstanding_ = true;
  pingSent_ = now;
  return Due::kPing;
}
