// Running the real gateway executable in tests.
//
// Each test gets a private executable directory (the gateway copied into a
// fresh temporary directory, with the simulated reader beside it), so the
// gateway's config/ and logs/ folders, its PID file and its log stay there.
// Standard output and error go to files in that directory and can be read
// (and waited on) while the gateway runs. Everything waits with a deadline,
// never a fixed sleep.
//
// End-to-end tests usually need only RunningGateway:
//
//   testsupport::RunningGateway gateway;          // free 127.0.0.1 port
//   ASSERT_TRUE(gateway.listening()) << gateway.process().output();
//   ... connect to 127.0.0.1:gateway.port() ...
//   EXPECT_EQ(gateway.stop(), 0);                 // SIGINT, clean exit
//
// Process tests use GatewayDirectory and GatewayProcess (or runGateway for
// runs that end by themselves) directly.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/child_process.h"
#include "support/temp_dir.h"

namespace testsupport {

// Long enough for a sanitizer build on a busy machine; only failing tests
// ever wait this long.
constexpr int kProcessTimeoutMs = 30000;

// A temporary executable directory holding a copy of the gateway and, unless
// `withReader` is false, of the simulated reader (libkelbo.so). Removed with
// everything in it by the destructor.
class GatewayDirectory {
 public:
  explicit GatewayDirectory(bool withReader = true);

  std::string path() const { return dir_.path(); }
  std::string executable() const;
  // `relative` below the directory ("logs/websocket_service.log").
  std::string file(const std::string& relative) const;
  bool exists(const std::string& relative) const;

  // Writes config/server.conf (creating config/ if needed); returns its path.
  std::string writeConfig(const std::string& text) const;
  std::string writeFile(const std::string& relative, const std::string& content) const;
  // The whole file; empty when missing.
  std::string readFile(const std::string& relative) const;
  // logs/websocket_service.log
  std::string logText() const;

 private:
  TempDir dir_;
};

// One run of the gateway from a GatewayDirectory. Its working directory is
// that directory (so a relative PID file lands there too). A gateway still
// running when the object goes away is interrupted, then killed.
class GatewayProcess {
 public:
  explicit GatewayProcess(const GatewayDirectory& directory);
  ~GatewayProcess();
  GatewayProcess(const GatewayProcess&) = delete;
  GatewayProcess& operator=(const GatewayProcess&) = delete;

  // Starts the executable with `arguments`; `workingDirectory` empty means
  // the gateway's directory. False (reason in startError()) when it could
  // not be started at all.
  bool start(const std::vector<std::string>& arguments = {},
             const std::string& workingDirectory = "");
  const std::string& startError() const { return startError_; }
  unsigned long pid() const { return child_.id(); }

  // Standard output and error so far.
  std::string output() const;
  std::string errorOutput() const;
  // True once standard output contains `text`; false at the deadline or
  // when the gateway ended without writing it.
  bool waitForOutput(const std::string& text, int timeoutMs = kProcessTimeoutMs);

  bool interrupt();  // SIGINT
  bool terminate();  // SIGTERM
  // The exit code, or -1 when the gateway did not end in time (it is then
  // killed) or was ended by a signal.
  int waitForExit(int timeoutMs = kProcessTimeoutMs);
  // True once the gateway has ended (checks without waiting).
  bool ended();

 private:
  const GatewayDirectory& directory_;
  std::string stdoutPath_;
  std::string stderrPath_;
  std::string startError_;
  platform::ChildProcess child_;
};

struct GatewayResult {
  int exitCode = -1;  // -1: did not end in time, or ended by a signal
  std::string output;
  std::string errorOutput;
};

// Runs the gateway to its end (usage, version, service commands, failed
// starts).
GatewayResult runGateway(const GatewayDirectory& directory,
                         const std::vector<std::string>& arguments,
                         int timeoutMs = kProcessTimeoutMs);

// A TCP port that was free on 127.0.0.1 when asked (the system's choice).
int freeLoopbackPort();

// The configuration text that makes the gateway listen on 127.0.0.1:port.
std::string loopbackConfig(int port);

// A gateway with the simulated reader, configured to listen on 127.0.0.1 at
// a free port (plus `extraConfig`, appended to the configuration file, with
// "{port}" standing for that port), started in the foreground and waited for
// until it listens. The destructor stops it.
// A `readerProfile` is written as reader-sim.conf beside the reader first.
class RunningGateway {
 public:
  explicit RunningGateway(const std::string& extraConfig = "",
                          const std::vector<std::string>& arguments = {},
                          const std::string& readerProfile = "");
  ~RunningGateway();
  RunningGateway(const RunningGateway&) = delete;
  RunningGateway& operator=(const RunningGateway&) = delete;

  // Whether the gateway reported "WebSocket server listening on"; assert it
  // first (print process().output() on failure).
  bool listening() const { return listening_; }
  int port() const { return port_; }
  GatewayDirectory& directory() { return directory_; }
  GatewayProcess& process() { return *process_; }

  // Sends SIGINT and returns the exit code (0 after a clean stop).
  int stop();

 private:
  GatewayDirectory directory_;
  std::unique_ptr<GatewayProcess> process_;
  int port_ = 0;
  bool listening_ = false;
};

}  // namespace testsupport
