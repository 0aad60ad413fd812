// Which names a request may call the gateway by: addresses and this
// machine's names, never a rebound name of another site.
#include "net/host_policy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(HostPolicyTest, AddressesLocalNamesAndListedNamesOnly) {
  const HostPolicy policy(" Desk-PC.corp.example ,kiosk, desk:17798, http://x,", "MyMachine");
  struct Case {
    const char* host;
    bool admitted;
  };
  const Case cases[] = {
      {"127.0.0.1:17798", true},
      {"127.0.0.1", true},
      {"127.0.0.1:", true},  // an empty port is still host[:port]
      {"192.168.10.20:80", true},
      {"[::1]:17798", true},
      {"[::1]", true},
      {"[::ffff:127.0.0.1]:17798", true},
      {"localhost:17798", true},
      {"LocalHost", true},
      {"app.localhost:17798", true},  // browsers resolve *.localhost to loopback themselves
      {"mymachine:17798", true},
      {"MYMACHINE", true},
      {"desk-pc.corp.example:17798", true},
      {"kiosk", true},
      // Rebound names: another site's, however close to ours.
      {"evil.example:17798", false},
      {"127.0.0.1.evil.example", false},
      {"localhost.evil.example:17798", false},
      {"evillocalhost", false},
      {"mymachine.evil.example", false},
      {"kiosk.evil.example", false},
      {"desk", false},  // its entry carried a port and matches nothing
      {"localhost.", false},
      // Not host[:port].
      {"", false},
      {"127.0.0.1:abc", false},
      {"127.0.0.1:17798:1", false},
      {"::1", false},
      {"[::1", false},
      {"[::1]x", false},
      {"[evil.example]", false},
      {"256.0.0.1", false},
      {"127.1", false},
      {"127.0.0.1 evil.example", false},
      {"evil.example\r\nX: y", false},
  };
  for (const Case& c : cases) EXPECT_EQ(policy.admitsHost(c.host), c.admitted) << c.host;
  EXPECT_EQ(policy.ignoredEntries(), (std::vector<std::string>{"desk:17798", "http://x"}));

  const HostPolicy plain;
  EXPECT_TRUE(plain.admitsHost("127.0.0.1:1"));
  EXPECT_TRUE(plain.admitsHost("localhost"));
  EXPECT_FALSE(plain.admitsHost("mymachine"));
}

TEST(HostPolicyTest, ARequestWithoutHostIsAdmittedAndOneWithTwoIsNot) {
  const HostPolicy policy("", "mymachine");
  auto admits = [&policy](const std::string& fields) {
    HttpRequest request;
    EXPECT_TRUE(parseHttpRequest("GET / HTTP/1.1\r\n" + fields + "\r\n", request)) << fields;
    return policy.admits(request);
  };
  EXPECT_TRUE(admits(""));
  EXPECT_TRUE(admits("host: MyMachine:17798\r\n"));
  EXPECT_FALSE(admits("Host: evil.example\r\n"));
  EXPECT_FALSE(admits("Host: 127.0.0.1\r\nHost: evil.example\r\n"));
  EXPECT_FALSE(admits("Host: 127.0.0.1\r\nHost: 127.0.0.1\r\n"));
}

}  // namespace
