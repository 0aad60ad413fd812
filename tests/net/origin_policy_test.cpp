// Which origins a policy lets in, and when a quiet client is pinged or let go.
#include "net/origin_policy.h"

#include <gtest/gtest.h>

#include <string>

#include "net/ping_schedule.h"

namespace {

TEST(OriginPolicyTest, ListedOriginsWildcardsAndNullAreMatchedExactly) {
  const OriginPolicy policy(
      " https://Desk.Example.org/ ,http://127.0.0.1:8080, https://*.clinic.example, null, "
      "desk.example.org, http://[::1]:3000");
  struct Case {
    const char* origin;
    bool allowed;
  };
  // Port 443 counts as no port for https, but 8443 does not. "*." matches a subdomain at any depth
  // with the same scheme. "null" is admitted only because it is listed.
  const Case cases[] = {
      {"https://desk.example.org", true},
      {"https://desk.example.org:443", true},  // the scheme's default port
      {"http://desk.example.org", false},      // another scheme
      {"https://desk.example.org:8443", false},
      {"https://desk.example.org.evil.example", false},
      {"https://evildesk.example.org", false},
      {"http://127.0.0.1:8080", true},
      {"http://127.0.0.1", false},
      {"https://a.clinic.example", true},
      {"https://a.b.clinic.example", true},
      {"https://clinic.example", false},  // the domain itself is not a subdomain
      {"https://badclinic.example", false},
      {"http://a.clinic.example", false},
      {"https://*.clinic.example", false},  // a wildcard is no origin
      {"null", true},
      {"http://[::1]:3000", true},
      {"", false},
      {"https://desk.example.org/path", false},
      {"https://desk.example.org\n", false},
  };
  for (const Case& c : cases) EXPECT_EQ(policy.allows(c.origin), c.allowed) << c.origin;
  // A list without a star is closed to every origin it does not name.
  EXPECT_FALSE(policy.allowsEveryOrigin());
  ASSERT_EQ(policy.ignoredEntries().size(), 1u);
  EXPECT_EQ(policy.ignoredEntries()[0], "desk.example.org");
}

// A star anywhere in the list opens the policy, and so does the default constructor. An empty
// string names nothing and refuses even "null".
TEST(OriginPolicyTest, AStarAnywhereOpensThePolicyAndAnEmptyListClosesIt) {
  EXPECT_TRUE(OriginPolicy("*").allows("https://anything.example"));
  EXPECT_TRUE(OriginPolicy("https://a.example, *").allowsEveryOrigin());
  EXPECT_TRUE(OriginPolicy().allowsEveryOrigin());
  const OriginPolicy closed("");
  EXPECT_FALSE(closed.allowsEveryOrigin());
  EXPECT_FALSE(closed.allows("null"));
  EXPECT_FALSE(OriginPolicy("https://a.example").allows("null"));
}

// Builds a final, unmasked frame whose payloadLength agrees with its payload, as a parsed frame
// would.
WebSocketFrame frameOf(std::uint8_t opcode, const std::string& payload) {
  WebSocketFrame frame;
  frame.fin = true;
  frame.opcode = opcode;
  frame.payload.assign(payload.begin(), payload.end());
  frame.payloadLength = payload.size();
  return frame;
}

// Trace with a 1000 ms interval and a 500 ms timeout: silence until 1000 makes a ping due, and no
// second ping follows while it is outstanding. The pong at 1400 restarts the wait, so the next
// ping is due at 2400. The old payload heard at 2500 does not answer that ping, so at 2400 + 500 =
// 2900 the schedule gives up.
TEST(PingScheduleTest, PingsAQuietPeerAndGivesUpWhenItStaysQuiet) {
  using std::chrono::milliseconds;
  // A default time point, the clock's epoch; only differences from it matter.
  const PingSchedule::Clock::time_point t0{};
  PingSchedule pings(milliseconds(1000), milliseconds(500), t0);
  EXPECT_EQ(pings.check(t0 + milliseconds(999)), PingSchedule::Due::kNothing);
  EXPECT_EQ(pings.check(t0 + milliseconds(1000)), PingSchedule::Due::kPing);
  EXPECT_EQ(pings.check(t0 + milliseconds(1400)), PingSchedule::Due::kNothing);  // one ping only
  const std::string first = pings.pingPayload();
  pings.heard(frameOf(kOpPong, first), t0 + milliseconds(1400));
  EXPECT_EQ(pings.check(t0 + milliseconds(2399)), PingSchedule::Due::kNothing);
  EXPECT_EQ(pings.check(t0 + milliseconds(2400)), PingSchedule::Due::kPing);
  EXPECT_NE(pings.pingPayload(), first);  // a late or replayed pong cannot answer it
  pings.heard(frameOf(kOpPong, first), t0 + milliseconds(2500));
  EXPECT_EQ(pings.check(t0 + milliseconds(2899)), PingSchedule::Due::kNothing);
  EXPECT_EQ(pings.check(t0 + milliseconds(2900)), PingSchedule::Due::kGiveUp);

  // An interval of zero disables pings, so even a day of silence asks for nothing.
  PingSchedule never(milliseconds(0), milliseconds(500), t0);
  EXPECT_EQ(never.check(t0 + std::chrono::hours(24)), PingSchedule::Due::kNothing);
}

// Frames that cost nothing to send without reading (an unsolicited pong
// every few seconds) must not hold a connection for ever.
TEST(PingScheduleTest, OnlyDataOrThePongOfItsOwnPingShowsLife) {
  using std::chrono::milliseconds;
  const PingSchedule::Clock::time_point t0{};
  struct Case {
    const char* what;
    std::uint8_t opcode;
    const char* payload;  // null: the outstanding ping's payload
    bool showsLife;
  };
  const Case cases[] = {
      {"text", kOpText, "{}", true},
      {"binary", kOpBinary, "", true},
      {"continuation", kOpContinuation, "x", true},
      {"pong of the ping", kOpPong, nullptr, true},
      {"empty pong", kOpPong, "", false},
      {"pong of another payload", kOpPong, "12345678", false},
      {"ping with the ping's payload", kOpPing, nullptr, false},
      {"close", kOpClose, "", false},
  };
  // Each case gets a fresh schedule. The ping goes out at 1000, the frame is heard at 1400, and by
  // 1500 the 500 ms timeout has run out unless that frame counted as life.
  for (const Case& c : cases) {
    PingSchedule pings(milliseconds(1000), milliseconds(500), t0);
    ASSERT_EQ(pings.check(t0 + milliseconds(1000)), PingSchedule::Due::kPing);
    // With no payload given, the frame carries the outstanding ping's own payload, read after the
    // ping fell due.
    const std::string payload = c.payload ? c.payload : pings.pingPayload();
    pings.heard(frameOf(c.opcode, payload), t0 + milliseconds(1400));
    EXPECT_EQ(pings.check(t0 + milliseconds(1500)),
              c.showsLife ? PingSchedule::Due::kNothing : PingSchedule::Due::kGiveUp)
        << c.what;
  }
}

}  // namespace
