// The demo page and the web client served by the gateway itself, and the
// Host rule against DNS rebinding, through the real executable.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/socket.h"
#include "support/process_harness.h"
#include "support/page_client.h"
#include "support/ws_client.h"

namespace {

using testsupport::RunningGateway;
using testsupport::WsClient;
using testsupport::has;
using testsupport::openPage;
using testsupport::plainHttp;

// Builds a bare request whose only header is the given Host, so each test decides exactly what
// name the gateway sees; the whole raw answer, headers included, comes back.
std::string get(int port, const std::string& target, const std::string& host) {
  return plainHttp(port, "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n");
}

// Cuts at the first CRLF; an answer without one comes back whole, and an empty answer gives an
// empty line that matches no expected status.
std::string statusLine(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }

// Reads the file from the source tree's web directory in binary; a file that cannot be opened
// yields an empty string, which the test's ASSERT_FALSE catches.
std::string sourceFile(const std::string& relative) {
  std::ifstream in(std::string(PELLAVOX_SOURCE_DIR) + "/web/" + relative, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

TEST(ServedDemo, PageAndClientComeFromTheGatewayWithTheirTypes) {
  RunningGateway gateway;
  ASSERT_TRUE(gateway.listening()) << gateway.process().output();
  const int port = gateway.port();
  const std::string host = "127.0.0.1:" + std::to_string(port);

  std::string page = get(port, "/demo/", host);
  EXPECT_EQ(statusLine(page), "HTTP/1.1 200 OK") << page.substr(0, 300);
  EXPECT_TRUE(has(page, "\r\nContent-Type: text/html; charset=utf-8\r\n"));
  // The page loads the client relative to itself: /sdk/ beside /demo/.
  EXPECT_TRUE(has(page, "<script src=\"../sdk/pellavox.global.js\"></script>"));
  std::string client = get(port, "/sdk/pellavox.global.js", host);
  EXPECT_TRUE(has(client, "\r\nContent-Type: text/javascript; charset=utf-8\r\n"));
  const std::string source = sourceFile("sdk/pellavox.global.js");
  ASSERT_FALSE(source.empty());
  // The answer is headers followed by the body, so the body equals the file exactly when the
  // answer's last source.size() bytes match it; the size check also rules out an answer that is
  // only the file.
  EXPECT_TRUE(client.size() > source.size() &&
              client.compare(client.size() - source.size(), source.size(), source) == 0);
  EXPECT_TRUE(has(get(port, "/sdk/pellavox.d.ts", host),
                  "\r\nContent-Type: text/plain; charset=utf-8\r\n"));
  // Without the trailing slash the page's relative ../sdk/ path would resolve wrongly, hence the
  // redirect.
  EXPECT_EQ(statusLine(get(port, "/demo", host)), "HTTP/1.1 301 Moved Permanently");
  // Percent-encoded dot segments must not climb out of the web directory to reach the
  // configuration.
  EXPECT_EQ(statusLine(get(port, "/demo/%2e%2e/%2e%2e/config/server.conf", host)),
            "HTTP/1.1 404 Not Found");
  EXPECT_EQ(gateway.stop(), 0);
}

TEST(HostRule, ARebindingNameIsRefusedForStatusAndUpgradeWhileLocalNamesGetIn) {
  // The configured name is later requested as Desk-PC.corp.example, so a match that ignored letter
  // case would be needed for it to pass.
  RunningGateway gateway("[security]\nallowed_hosts = desk-pc.corp.example\n");
  ASSERT_TRUE(gateway.listening()) << gateway.process().output();
  const int port = gateway.port();
  const std::string p = ":" + std::to_string(port);

  // The first refusal's line names the host, escaped, and the peer.
  auto started = std::chrono::steady_clock::now();
  // The ESC byte in the Host shows up in the log as the four characters \x1b rather than as a raw
  // control code; the start time bounds how many refusal lines may be logged.
  EXPECT_EQ(statusLine(get(port, "/", "rebind.example\x1b[2J" + p)), "HTTP/1.1 403 Forbidden");
  EXPECT_TRUE(gateway.process().waitForOutput(
      "[WARNING] Refused request for Host rebind.example\\x1b[2J" + p + " from 127.0.0.1: "));

  for (const std::string& host :
       {"rebind.example" + p, "127.0.0.1.rebind.example" + p, "localhost.rebind.example" + p}) {
    std::string status = get(port, "/", host);
    EXPECT_EQ(statusLine(status), "HTTP/1.1 403 Forbidden") << host;
    EXPECT_FALSE(has(status, "pellavox")) << host;
    WsClient page;
    EXPECT_FALSE(openPage(page, port, "Host: " + host + "\r\n")) << host;
    EXPECT_EQ(statusLine(page.handshakeResponse()), "HTTP/1.1 403 Forbidden") << host;
  }
  // Seconds elapsed since the first refusal, used below to bound the rate-limited warning lines.
  double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  for (const std::string& host : {"127.0.0.1" + p, "localhost" + p, "Desk-PC.corp.example" + p}) {
    EXPECT_TRUE(has(get(port, "/", host), "\"service\":\"pellavox\"")) << host;
    WsClient page;
    EXPECT_TRUE(openPage(page, port, "Host: " + host + "\r\n")) << host;
  }
  // A local program that sends no Host at all is no browser being rebound.
  EXPECT_TRUE(has(plainHttp(port, "GET / HTTP/1.1\r\n\r\n"), "\"service\":\"pellavox\""));

  // Seven refusals in quick succession: one line for the first, then at
  // most one a second.
  std::string out = gateway.process().output();
  // The loop's ++at steps past each match, so every occurrence is counted once.
  int lines = 0;
  for (std::size_t at = 0; (at = out.find("Refused request for Host", at)) != std::string::npos;
       ++at)
    ++lines;
  EXPECT_GE(lines, 1);
  // For example, 0.8 s elapsed allows 1 + 0 = 1 line, and 2.3 s allows 3.
  EXPECT_LE(lines, 1 + static_cast<int>(seconds)) << out;
  EXPECT_EQ(gateway.stop(), 0);
}

}  // namespace
