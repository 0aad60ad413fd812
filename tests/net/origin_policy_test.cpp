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
  EXPECT_FALSE(policy.allowsEveryOrigin());
  ASSERT_EQ(policy.ignoredEntries().size(), 1u);
  EXPECT_EQ(policy.ignoredEntries()[0], "desk.example.org");
}

TEST(OriginPolicyTest, AStarAnywhereOpensThePolicyAndAnEmptyListClosesIt) {
  EXPECT_TRUE(OriginPolicy("*").allows("https://anything.example"));
  EXPECT_TRUE(OriginPolicy("https://a.example, *").allowsEveryOrigin());
  EXPECT_TRUE(OriginPolicy().allowsEveryOrigin());
  const OriginPolicy closed("");
  EXPECT_FALSE(closed.allowsEveryOrigin());
  EXPECT_FALSE(closed.allows("null"));
  EXPECT_FALSE(OriginPolicy("https://a.example").allows("null"));
}

TEST(PingScheduleTest, PingsAQuietPeerAndGivesUpWhenItStaysQuiet) {
  using std::chrono::milliseconds;
  const PingSchedule::Clock::time_point t0{};
  PingSchedule pings(milliseconds(1000), milliseconds(500), t0);
  EXPECT_EQ(pings.check(t0 + milliseconds(999)), PingSchedule::Due::kNothing);
  EXPECT_EQ(pings.check(t0 + milliseconds(1000)), PingSchedule::Due::kPing);
  EXPECT_EQ(pings.check(t0 + milliseconds(1400)), PingSchedule::Due::kNothing);  // one ping only
  pings.heard(t0 + milliseconds(1400));  // any frame answers
  EXPECT_EQ(pings.check(t0 + milliseconds(2399)), PingSchedule::Due::kNothing);
  EXPECT_EQ(pings.check(t0 + milliseconds(2400)), PingSchedule::Due::kPing);
  EXPECT_EQ(pings.check(t0 + milliseconds(2899)), PingSchedule::Due::kNothing);
  EXPECT_EQ(pings.check(t0 + milliseconds(2900)), PingSchedule::Due::kGiveUp);

  PingSchedule never(milliseconds(0), milliseconds(500), t0);
  EXPECT_EQ(never.check(t0 + std::chrono::hours(24)), PingSchedule::Due::kNothing);
}

}  // namespace
