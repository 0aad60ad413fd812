/*
 * Runs the gateway as a child process in a throwaway directory. The constructor copies the
 * executable and any listed side libraries there. start writes a configuration with a free port,
 * launches the child with output files in that directory, and probes until an upgrade succeeds.
 * memoryKiB reads the child's /proc status, interruptAndWait times a graceful stop, and the
 * destructor kills a child still running and deletes the directory.
 */
#include "gateway_under_test.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "bench_connection.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

std::string readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string freshDirectory() {
  // The clock count plus a counter keeps names apart when two are made within one clock tick.
  static int counter = 0;
  fs::path base = fs::temp_directory_path() /
                  ("pellavox-bench-" + std::to_string(Clock::now().time_since_epoch().count()) +
                   "-" + std::to_string(counter++));
  fs::create_directories(base / "config");
  return base.string();
}

}  // namespace

GatewayUnderTest::GatewayUnderTest(const std::string& executable, const std::string& extraConfig)
    : directory_(freshDirectory()), extraConfig_(extraConfig) {
  fs::path source(executable);
  executable_ = (fs::path(directory_) / source.filename()).string();
  // copy_file without options throws if the source is missing or the target exists; the fresh
  // directory makes the target new.
  fs::copy_file(source, executable_);
  // Each listed library beside the source is copied only if present.
  for (const char* library : {"libkelbo.so", "kelbo.dll"}) {
    fs::path reader = source.parent_path() / library;
    if (fs::exists(reader)) fs::copy_file(reader, fs::path(directory_) / library);
  }
}

GatewayUnderTest::~GatewayUnderTest() {
  // Only a child still running is killed, with up to 5 s for it to end.
  if (child_.started() && !child_.hasExited()) {
    child_.forceKill();
    child_.waitForExit(5000);
  }
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  fs::remove_all(directory_, ignored);
}

bool GatewayUnderTest::start(std::string& error) {
  port_ = freeLoopbackPort();
  // extraConfig follows the server section, so it can add sections such as logging.
  std::ofstream(fs::path(directory_) / "config" / "server.conf")
      << "[server]\nhost = 127.0.0.1\nport = " << port_ << "\n" << extraConfig_;
  platform::ChildProcessOptions options;
  options.executable = executable_;
  options.workingDirectory = directory_;
  options.stdoutPath = (fs::path(directory_) / "stdout.txt").string();
  options.stderrPath = (fs::path(directory_) / "stderr.txt").string();
  if (!child_.start(options, error)) return false;
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  // With warnings only the log says nothing when listening: a connection
  // that upgrades is the sign.
  while (Clock::now() < deadline && !child_.waitForExit(10)) {
    BenchConnection probe;
    std::string ignored;
    // The probe's destructor closes the connection at the end of each pass.
    if (probe.open(port_, BenchConnection::Opening::kWelcome, ignored)) return true;
  }
  error = "the gateway did not start listening:\n" + readWhole(options.stdoutPath) +
          readWhole(options.stderrPath);
  return false;
}

bool GatewayUnderTest::memoryKiB(long& resident, long& virtualSize) const {
  std::ifstream status("/proc/" + std::to_string(child_.id()) + "/status");
  std::string line;
  // Both stay -1 when the file is unreadable, so the result is false.
  resident = virtualSize = -1;
  while (std::getline(status, line)) {
    // stol skips the leading whitespace and stops at " kB", so "VmRSS:   1234 kB" gives 1234.
    if (line.rfind("VmRSS:", 0) == 0) resident = std::stol(line.substr(6));
    if (line.rfind("VmSize:", 0) == 0) virtualSize = std::stol(line.substr(7));
  }
  return resident >= 0 && virtualSize >= 0;
}

std::chrono::milliseconds GatewayUnderTest::interruptAndWait() {
  const auto from = Clock::now();
  child_.interrupt();
  // Allows 10 s for a graceful exit, then kills, waits up to 5 s more and reports -1.
  if (!child_.waitForExit(10000)) {
    child_.forceKill();
    child_.waitForExit(5000);
    return std::chrono::milliseconds(-1);
  }
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - from);
}
