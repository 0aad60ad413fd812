// The socket functions' bind rules and messages, and the frame reader and
// sendAll on a real loopback connection: limits and giving up on stop.
#include "net/socket_layer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "net/frame.h"
#include "support/ws_client.h"

namespace {

using testing::internal::CaptureStderr;

bool waitUntil(const std::function<bool()>& condition) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}
using testing::internal::GetCapturedStderr;

// The network library is started once for the program, as main does
// (Windows creates no socket before WSAStartup).
class NetworkEnvironment : public testing::Environment {
 public:
  void SetUp() override { ASSERT_TRUE(initializeNetwork()); }
  void TearDown() override { platform::networkCleanup(); }
};
const testing::Environment* const kNetwork =
    testing::AddGlobalTestEnvironment(new NetworkEnvironment);

// A listening socket on 127.0.0.1 and a free port.
struct Listener {
  Listener() {
    socket = createSocket();
    EXPECT_TRUE(bindSocket(socket, "127.0.0.1", 0));
    EXPECT_TRUE(listenSocket(socket, 10));
    port = platform::localPort(socket);
  }
  ~Listener() { closeSocket(socket); }
  SocketHandle socket;
  int port;
};

// Reads one frame from a socket with nothing pending.
FrameRead readFrame(SocketHandle socket, std::uint64_t maxPayload, const std::atomic<bool>& running,
                    Bytes& frame, Deadline deadline = kNoDeadline) {
  InboundStream stream{socket, std::string()};
  return receiveFrame(stream, maxPayload, running, deadline, frame);
}

// A connected pair: `client` is the test's end, `server` a non-blocking
// accepted socket, as the server uses them.
struct Connection {
  Connection() {
    EXPECT_TRUE(client.connect(listener.port));
    std::uint32_t peer = 0;
    server = acceptConnection(listener.socket, peer);
    EXPECT_TRUE(isLoopbackIPv4(peer)) << ipv4Text(peer);
    EXPECT_NE(server, kInvalidSocket);
    platform::setNonBlocking(server);
  }
  ~Connection() { closeSocket(server); }
  Listener listener;
  testsupport::WsClient client;
  SocketHandle server;
};

TEST(SocketLayerTest, BindAcceptsOnlyDottedIPv4AndReportsFailures) {
  for (const char* host : {"", "0.0.0.0", "127.0.0.1"}) {
    SocketHandle socket = createSocket();
    CaptureStderr();
    EXPECT_TRUE(bindSocket(socket, host, 0)) << host;
    EXPECT_EQ(GetCapturedStderr(), "");
    closeSocket(socket);
  }
  for (const char* host : {"localhost", "256.1.1.1", "::1"}) {
    SocketHandle socket = createSocket();
    CaptureStderr();
    EXPECT_FALSE(bindSocket(socket, host, 0)) << host;
    EXPECT_EQ(GetCapturedStderr(), std::string("Invalid host address: ") + host + "\n");
    closeSocket(socket);
  }

  Listener taken;
  SocketHandle socket = createSocket();
  CaptureStderr();
  const bool bound = bindSocket(socket, "127.0.0.1", taken.port);
  const std::string err = GetCapturedStderr();
#ifdef _WIN32
  // Windows lets a second socket with SO_REUSEADDR bind a port in use (Wine
  // does not), and its text differs by system (Wine has none for Winsock
  // codes): only the start of the message is certain.
  if (!bound) {
    EXPECT_EQ(err.rfind("Failed to bind socket: ", 0), 0u) << err;
  }
#else
  EXPECT_FALSE(bound);
  EXPECT_EQ(err, "Failed to bind socket: Address already in use\n");
#endif
  closeSocket(socket);
  closeSocket(kInvalidSocket);  // does nothing
}

TEST(FrameReaderTest, ReadsAFrameAtTheLimitAndRefusesOneBeyondWithoutItsPayload) {
  Connection c;
  std::atomic<bool> running{true};
  Bytes frame;
  ASSERT_TRUE(c.client.sendRaw(testsupport::WsClient::encodeFrame(kOpText, std::string(200, 'a'))));
  ASSERT_EQ(readFrame(c.server, 200, running, frame), FrameRead::kFrame);
  EXPECT_EQ(parseFrame(frame).payload, Bytes(200, 'a'));

  // Only the header is sent: the reader must decide from it alone.
  ASSERT_TRUE(c.client.sendRaw(std::string("\x81\xFE\x00\xC9", 4) + "mask"));
  EXPECT_EQ(readFrame(c.server, 200, running, frame), FrameRead::kTooLarge);
}

TEST(FrameReaderTest, HeaderArrivingOneByteAtATimeIsReadWhole) {
  Connection c;
  std::atomic<bool> running{true};
  const std::string wire =
      testsupport::WsClient::encodeFrame(kOpText, std::string(300, 's'));  // 8-byte header
  Bytes frame;
  FrameRead result = FrameRead::kClosed;
  std::thread reader([&] { result = readFrame(c.server, 1000, running, frame); });
  for (std::size_t i = 0; i < 8; ++i) {
    // Each byte goes out only once the reader has taken the previous one.
    bool sent = c.client.sendRaw(wire.substr(i, 1)) &&
                waitUntil([&] { return platform::waitReadable(c.server, 0) == 0; });
    EXPECT_TRUE(sent) << "byte " << i;
    if (!sent) break;
  }
  EXPECT_TRUE(c.client.sendRaw(wire.substr(8)));
  reader.join();
  ASSERT_EQ(result, FrameRead::kFrame);
  EXPECT_EQ(parseFrame(frame).payload, Bytes(300, 's'));
}

TEST(FrameReaderTest, ReportsAClosedPeerAndGivesUpWhenStoppedMidFrame) {
  Connection c;
  std::atomic<bool> running{true};
  Bytes frame;
  ASSERT_TRUE(c.client.sendRaw(
      testsupport::WsClient::encodeFrame(kOpText, std::string(50, 'a')).substr(0, 20)));
  std::thread stopper([&] {
    // Once the reader has taken the 20 bytes it waits for the rest: stop it.
    waitUntil([&] { return platform::waitReadable(c.server, 0) == 0; });
    running = false;
  });
  EXPECT_EQ(readFrame(c.server, 1000, running, frame), FrameRead::kStopped);
  stopper.join();

  running = true;
  c.client.close();
  EXPECT_EQ(readFrame(c.server, 1000, running, frame), FrameRead::kClosed);
}

TEST(FrameReaderTest, SendAllGivesUpWhenStoppedWhileThePeerDoesNotRead) {
  Connection c;
  std::atomic<bool> running{true};
  std::atomic<bool> returned{false};
  bool result = true;
  std::thread sender([&] {
    const std::string flood(64 * 1024 * 1024, 'f');  // far beyond the socket buffers
    result = sendAll(c.server, flood.data(), flood.size(), running);
    returned = true;
  });
  // Once the buffers are full the sender waits; it must then notice the
  // stop within one wait step.
  EXPECT_TRUE(waitUntil([&] { return platform::waitWritable(c.server, 0) == 0; }));
  EXPECT_FALSE(returned) << "the flood did not block";
  running = false;
  EXPECT_TRUE(waitUntil([&] { return returned.load(); }));
  sender.join();
  EXPECT_FALSE(result);
}

}  // namespace
