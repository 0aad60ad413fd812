// Who may use the reader, through the real gateway: origins, the connection
// limit, deadlines and pings, a second instance on a port in use, and log
// lines a client can neither forge nor fill with its secrets.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/socket.h"
#include "support/process_harness.h"
#include "support/page_client.h"
#include "support/ws_client.h"

namespace {

using testsupport::GatewayDirectory;
using testsupport::GatewayProcess;
using testsupport::RunningGateway;
using testsupport::WsClient;
using testsupport::beepAnswered;
using testsupport::has;
using testsupport::openPage;
using testsupport::openPageWithin;
using testsupport::plainHttp;
using testsupport::statusLine;

// The demo-page origin built from gateway.port() is expected to get in, so the test relies on
// {port} in the setting standing for the gateway's own port.
TEST(Access, OnlyListedOriginsAndLocalProgramsGetIn) {
  RunningGateway gateway(
      "[security]\nallowed_origins = https://desk.example.org, http://127.0.0.1:{port}\n");
  ASSERT_TRUE(gateway.listening()) << gateway.process().output();

  // The page of another site: 403, no welcome, one escaped WARNING.
  WsClient evil;
  ASSERT_TRUE(evil.connect(gateway.port()));
  // The escape byte in the Origin must reach the log as the four characters \x1b, so a page cannot
  // write terminal control codes into the log.
  EXPECT_FALSE(evil.handshake(testsupport::kDefaultWaitMs, "Origin: https://evil.example\x1b[2J\r\n"));
  EXPECT_EQ(statusLine(evil), "HTTP/1.1 403 Forbidden");
  EXPECT_TRUE(evil.waitForDisconnect());
  EXPECT_TRUE(gateway.process().waitForOutput(
      "[WARNING] Refused WebSocket connection from origin https://evil.example\\x1b[2J (peer "
      "127.0.0.1): not in allowed_origins\n"));

  WsClient desk, demo, fromDisk, localProgram;
  EXPECT_TRUE(openPage(desk, gateway.port(), "Origin: https://desk.example.org\r\n"));
  EXPECT_TRUE(beepAnswered(desk));
  // The demo page the gateway serves; "null" is not listed, so no sandboxed
  // frame of any site gets in.
  EXPECT_TRUE(openPage(demo, gateway.port(),
                       "Origin: http://127.0.0.1:" + std::to_string(gateway.port()) + "\r\n"));
  // Origin null is refused here only because it is not in the list.
  EXPECT_FALSE(openPage(fromDisk, gateway.port(), "Origin: null\r\n"));
  EXPECT_TRUE(openPage(localProgram, gateway.port()));  // no Origin, from loopback
  EXPECT_TRUE(beepAnswered(localProgram));
  // No open-access warning appears, since the list is neither "*" nor contains null.
  EXPECT_FALSE(has(gateway.process().output(), "Open access"));
  EXPECT_EQ(gateway.stop(), 0);
}

// A plain GET is answered for every origin, but only an admitted one gets CORS headers; the status
// body names the WebSocket address with the gateway's port.
TEST(Access, PlainHttpShowsTheStatusWithCorsOnlyForAdmittedOrigins) {
  RunningGateway gateway("[security]\nallowed_origins = https://desk.example.org\n");
  ASSERT_TRUE(gateway.listening()) << gateway.process().output();
  const std::string port = std::to_string(gateway.port());

  std::string desk = plainHttp(gateway.port(), "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                               "Origin: https://desk.example.org\r\n\r\n");
  // rfind with position 0 is a starts-with check: it can only find the text at the very start.
  EXPECT_EQ(desk.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << desk;
  EXPECT_TRUE(has(desk, "Access-Control-Allow-Origin: https://desk.example.org\r\n")) << desk;
  EXPECT_TRUE(has(desk, R"({"service":"pellavox","version":"1.0.0","readerLibrary":true,)"
                        R"("websocket":"ws://127.0.0.1:)" + port + R"(/"})"))
      << desk;

  std::string evil = plainHttp(gateway.port(), "GET / HTTP/1.1\r\nOrigin: https://evil.example\r\n\r\n");
  EXPECT_EQ(evil.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << evil;
  // A refused origin still gets the 200 answer, but with no Access-Control header at all, so its
  // browser page cannot read it.
  EXPECT_FALSE(has(evil, "Access-Control-")) << evil;

  // A preflight from an admitted origin gets 204 and the Private Network Access header that
  // browsers ask for before a page reaches a loopback address.
  std::string preflight = plainHttp(gateway.port(), "OPTIONS / HTTP/1.1\r\n"
                                                    "Origin: https://desk.example.org\r\n"
                                                    "Access-Control-Request-Method: GET\r\n\r\n");
  EXPECT_EQ(preflight.rfind("HTTP/1.1 204 No Content\r\n", 0), 0u) << preflight;
  EXPECT_TRUE(has(preflight, "Access-Control-Allow-Private-Network: true\r\n")) << preflight;

  EXPECT_TRUE(gateway.process().waitForOutput(
      "[INFO] HTTP OPTIONS / from peer 127.0.0.1, origin https://desk.example.org: 204\n"));
  // Plain HTTP requests must not be taken for failed WebSocket handshakes.
  EXPECT_FALSE(has(gateway.process().output(), "handshake failed"));
  EXPECT_EQ(gateway.stop(), 0);
}

// The gateway still starts and serves with ssl_enabled set in a build without TLS; it only logs an
// ERROR, and the default "*" draws the open-access warning.
TEST(Access, AnOpenPolicyAndAMissingTlsAreSaidAtStart) {
  // The harness listens on 127.0.0.1; allowed_origins keeps its default "*".
  RunningGateway gateway("[security]\nssl_enabled = true\n");
  ASSERT_TRUE(gateway.listening()) << gateway.process().output();
  std::string out = gateway.process().output();
  EXPECT_TRUE(has(out, "[WARNING] Open access, allowed_origins = *: any web page open in a "
                       "browser here can read cards. To close it, set host = 127.0.0.1 and "
                       "allowed_origins = the origin of your web application\n"))
      << out;
  EXPECT_TRUE(has(out, "[ERROR] ssl_enabled = true, but this build has no TLS")) << out;
  WsClient page;
  // Under the default "*", any origin is admitted.
  EXPECT_TRUE(openPage(page, gateway.port(), "Origin: https://anywhere.example\r\n"));
  EXPECT_EQ(gateway.stop(), 0);
}

// Listing null is warned about like "*", and the warning names the demo page's own origin, built
// here from the port in the same way, as the one to list instead.
TEST(Access, NullAmongTheOriginsIsSaidAtStartToAdmitEverySite) {
  RunningGateway gateway("[security]\nallowed_origins = https://desk.example.org, null\n");
  ASSERT_TRUE(gateway.listening()) << gateway.process().output();
  const std::string demo = "http://127.0.0.1:" + std::to_string(gateway.port());
  EXPECT_TRUE(has(gateway.process().output(),
                  "[WARNING] Open access, allowed_origins lists null: any web site can send "
                  "Origin: null (from a sandboxed frame or a data: URL), so any web page open in "
                  "a browser here can read cards. The demo page is served at " +
                      demo + "/demo/ with the origin " + demo + ": list that instead of null\n"))
      << gateway.process().output();
  EXPECT_EQ(gateway.stop(), 0);
}

// With max_connections = 2, a third connection gets 503 while the two admitted pages go on being
// served.
TEST(Access, AConnectionBeyondTheLimitIsRefusedWhileTheOthersAreServed) {
  RunningGateway gateway("[server]\nmax_connections = 2\n");
  ASSERT_TRUE(gateway.listening()) << gateway.process().output();
  // Two sites: one alone may hold only half the places.
  const std::string site = "Origin: https://b.example\r\n";
  WsClient first, second;
  ASSERT_TRUE(openPage(first, gateway.port(), "Origin: https://a.example\r\n"));
  ASSERT_TRUE(openPage(second, gateway.port(), site));

  // The third sends no Origin; the log line names max_connections, so the total limit refuses it,
  // not a per-origin share.
  WsClient third;
  ASSERT_TRUE(third.connect(gateway.port()));
  EXPECT_FALSE(third.handshake());
  EXPECT_EQ(statusLine(third), "HTTP/1.1 503 Service Unavailable");
  EXPECT_TRUE(third.waitForDisconnect());
  EXPECT_TRUE(gateway.process().waitForOutput(
      "[WARNING] Connection refused: max_connections (2) reached\n"));
  EXPECT_TRUE(beepAnswered(first));

  // A place that frees up is taken again.
  second.close();
  WsClient fourth;
  // The gateway sees the close of second only some time later, hence a wait of up to 10000 ms; the
  // same origin as second fits again once it has left.
  EXPECT_TRUE(openPageWithin(fourth, gateway.port(), 10000, site));
  EXPECT_EQ(gateway.stop(), 0);
}

// Every deadline here is 1 s, while each wait is 10000 ms, so a slow machine still passes.
TEST(Access, SilentAndHalfSentPeersAreClosedAfterTheirDeadlines) {
  // connection_timeout shortens the handshake deadline (10 s) to 1 s.
  RunningGateway gateway("[server]\nconnection_timeout = 1\n[websocket]\nping_interval = 1\n"
                         "pong_timeout = 1\n");
  ASSERT_TRUE(gateway.listening()) << gateway.process().output();

  WsClient halfRequest;
  ASSERT_TRUE(halfRequest.connect(gateway.port()));
  // Headers without the blank line that ends them leave the request unfinished until the deadline.
  ASSERT_TRUE(halfRequest.sendRaw("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
  EXPECT_TRUE(halfRequest.waitForDisconnect(10000));
  EXPECT_TRUE(gateway.process().waitForOutput(
      "[WARNING] WebSocket handshake failed for peer 127.0.0.1: HTTP request not complete in "
      "time\n"));

  // A page that stops answering pings (a sleeping laptop) is let go.
  WsClient asleep;
  ASSERT_TRUE(openPage(asleep, gateway.port()));
  WsClient::Frame ping;
  // Opcode 9 is a WebSocket ping (RFC 6455); the client never answers it, so the pong deadline
  // ends the connection.
  ASSERT_TRUE(asleep.receiveFrame(ping, 10000));
  EXPECT_EQ(ping.opcode, 9);
  EXPECT_TRUE(asleep.waitForDisconnect(10000));
  EXPECT_TRUE(gateway.process().waitForOutput("did not answer a ping within 1 s"));

  // One that stops halfway through a frame too.
  WsClient halfFrame;
  ASSERT_TRUE(openPage(halfFrame, gateway.port()));
  // Opcode 1 is a text frame; sending only 50 of its bytes leaves the payload unfinished.
  std::string frame = WsClient::encodeFrame(1, std::string(300, 'x'));
  ASSERT_TRUE(halfFrame.sendRaw(frame.substr(0, 50)));
  EXPECT_TRUE(halfFrame.waitForDisconnect(10000));
  EXPECT_TRUE(gateway.process().waitForOutput("did not finish a frame within 1 s"));

  // Or starts a message in fragments and never ends it.
  WsClient halfMessage;
  ASSERT_TRUE(openPage(halfMessage, gateway.port()));
  // The false flag leaves FIN unset, so this is the first fragment of a message whose continuation
  // never comes.
  ASSERT_TRUE(halfMessage.sendFrame(1, R"({"_act":)", false));
  EXPECT_TRUE(halfMessage.waitForDisconnect(10000));
  EXPECT_TRUE(gateway.process().waitForOutput("did not finish a message within 1 s"));

  // Or asks for photos and stops reading: the reply that cannot go out in
  // time ends the connection instead of holding its thread.
  WsClient notReading;
  ASSERT_TRUE(openPage(notReading, gateway.port()));
  std::string requests = WsClient::encodeFrame(1, R"({"_act":"openPort"})");
  // Three hundred readIDCard requests go out at once after openPort and no reply is read, so
  // replies pile up until one cannot be sent in time.
  for (int i = 0; i < 300; ++i) requests += WsClient::encodeFrame(1, R"({"_act":"readIDCard"})");
  ASSERT_TRUE(notReading.sendRaw(requests));
  const std::string failed = "[ERROR] Failed to send message to client ";
  ASSERT_TRUE(gateway.process().waitForOutput(failed));
  std::string out = gateway.process().output();
  // The client id is the rest of the error line; the disconnect line with that same id is then
  // awaited.
  std::string::size_type idAt = out.find(failed) + failed.size();
  std::string id = out.substr(idAt, out.find('\n', idAt) - idAt);
  EXPECT_TRUE(gateway.process().waitForOutput("[INFO] Client " + id + " disconnected\n"));
  EXPECT_EQ(gateway.stop(), 0);
}

// The second instance on the same port must fail to bind, exit with 1 and leave the first one's
// PID file as it was; the first removes the file on a clean interrupt.
TEST(Access, ASecondInstanceOnAPortInUseFailsAndLeavesTheFirstOnesPidFile) {
  GatewayDirectory firstDir;
  const std::string pidPath = firstDir.file("gateway.pid");
  const std::string pidSetting = "[service]\npid_file = " + pidPath + "\n";
  // Another test may take the free port first: then the next one is tried.
  std::unique_ptr<GatewayProcess> started;
  int port = 0;
  for (int attempt = 0; attempt < 3; ++attempt) {
    port = testsupport::freeLoopbackPort();
    firstDir.writeConfig(testsupport::loopbackConfig(port) + pidSetting);
    started = std::make_unique<GatewayProcess>(firstDir);
    ASSERT_TRUE(started->start()) << started->startError();
    // The PID file is written once the server listens, before this line.
    if (started->waitForOutput("Service started successfully")) break;
    // The process that did not start is waited out before the next attempt reuses the same
    // directory.
    started->waitForExit();
  }
  // If all three attempts failed, started holds the last one, and the assertion below shows its
  // output.
  GatewayProcess& first = *started;
  ASSERT_TRUE(has(first.output(), "[INFO] Service started successfully\n")) << first.output();
  // The PID file holds the decimal process id followed by a newline.
  const std::string firstPid = std::to_string(first.pid()) + "\n";
  ASSERT_EQ(firstDir.readFile("gateway.pid"), firstPid);

  GatewayDirectory secondDir;
  secondDir.writeConfig(testsupport::loopbackConfig(port) + pidSetting);
  testsupport::GatewayResult second = testsupport::runGateway(secondDir, {});
  EXPECT_EQ(second.exitCode, 1) << second.output;
  EXPECT_TRUE(has(second.output, "[ERROR] Failed to bind socket to 127.0.0.1:" +
                                     std::to_string(port)));
  EXPECT_FALSE(has(second.output, "Service started successfully"));
  EXPECT_EQ(firstDir.readFile("gateway.pid"), firstPid);

  ASSERT_TRUE(first.interrupt());
  EXPECT_EQ(first.waitForExit(), 0);
  // The PID file is gone after the interrupt.
  EXPECT_FALSE(firstDir.exists("gateway.pid"));
}

// The note carries a newline and a timestamp that would look like a log line of its own if written
// raw, and the key of cardM1Auth must never reach the log.
TEST(Access, ARequestsLogLineCannotBeForgedAndKeepsNoKey) {
  RunningGateway gateway;
  ASSERT_TRUE(gateway.listening()) << gateway.process().output();
  WsClient page;
  ASSERT_TRUE(openPage(page, gateway.port()));
  const std::string forged = "\n2026-01-01 00:00:00.000 [INFO] Service stopped gracefully";
  std::string reply;
  ASSERT_TRUE(page.sendText(R"({"_act":"cardM1Auth","addr":"4","key":"A0A1A2A3A4A5","note":")" +
                            forged + "\"}"));
  ASSERT_TRUE(page.receiveText(reply));
  // A 60000-byte message is logged only in part, with a marker giving its full size.
  const std::string large = R"({"_act":"beep","pad":")" + std::string(60000, 'p') + "\"}";
  ASSERT_TRUE(page.sendText(large));
  ASSERT_TRUE(page.receiveText(reply));
  // The log is read after stop(), so every line of the run is in it.
  EXPECT_EQ(gateway.stop(), 0);

  std::string log = gateway.directory().logText();
  EXPECT_FALSE(has(log, "A0A1A2A3A4A5"));
  EXPECT_FALSE(has(log, "\n2026-01-01 00:00:00.000"));
  // In the raw string \n is two characters, the escaped form the log must hold, and the key shows
  // as *** in its place.
  EXPECT_TRUE(has(log, R"("key":"***","note":"\n2026-01-01 00:00:00.000 [INFO] Service stopped gracefully"})"))
      << log;
  EXPECT_TRUE(has(log, "[cut, " + std::to_string(large.size()) + " bytes in all]"));
  // No run of 5000 padding bytes is logged, so the cut keeps fewer than that.
  EXPECT_FALSE(has(log, std::string(5000, 'p')));
}

}  // namespace
