/*
 * Decides on each check whether a quiet peer is due a ping or has left one unanswered too long.
 * heard resets the quiet time on data frames and on the pong that echoes the current ping's
 * payload. check draws a fresh random payload each time it returns kPing.
 */
#include "net/ping_schedule.h"

#include <random>

namespace {

constexpr std::size_t kPingPayloadBytes = 8;

std::string randomPayload() {
  static thread_local std::mt19937_64 generator{std::random_device{}()};
  std::uint64_t value = generator();
  std::string bytes(kPingPayloadBytes, '\0');
  for (char& byte : bytes) {
    // Takes the 64-bit value low byte first, one byte per position.
    byte = static_cast<char>(value & 0xFF);
    value >>= 8;
  }
  return bytes;
}

}  // namespace

PingSchedule::PingSchedule(std::chrono::milliseconds interval, std::chrono::milliseconds timeout,
                           Clock::time_point now)
    : interval_(interval), timeout_(timeout), lastHeard_(now) {}

void PingSchedule::heard(const WebSocketFrame& frame, Clock::time_point now) {
  bool data = frame.opcode == kOpText || frame.opcode == kOpBinary ||
              frame.opcode == kOpContinuation;
  bool answer = frame.opcode == kOpPong && pingOutstanding_ &&
                std::string(frame.payload.begin(), frame.payload.end()) == pingPayload_;
  if (!data && !answer) return;
  lastHeard_ = now;
  pingOutstanding_ = false;
}

PingSchedule::Due PingSchedule::check(Clock::time_point now) {
  if (interval_.count() <= 0) return Due::kNothing;
  // While a ping waits, only the time since it was sent counts; the interval is not looked at.
  if (pingOutstanding_) return now - pingSent_ >= timeout_ ? Due::kGiveUp : Due::kNothing;
  if (now - lastHeard_ < interval_) return Due::kNothing;
  pingOutstanding_ = true;
  pingSent_ = now;
  pingPayload_ = randomPayload();
  return Due::kPing;
}
