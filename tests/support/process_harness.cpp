/*
 * Runs the gateway executable in tests. GatewayDirectory copies the built gateway, and optionally
 * the simulated reader, into a temporary directory and reads and writes files below it.
 * GatewayProcess starts one child from that directory, with its standard output and error sent to
 * per-instance files, and polls those files. runGateway runs a process to its end. RunningGateway
 * picks a free loopback port, writes the config, starts the gateway and polls its output until it
 * reports listening or a bind failure. A GatewayProcess keeps a reference to its directory, which
 * must outlive it.
 */
#include "support/process_harness.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/socket.h"

namespace testsupport {

namespace fs = std::filesystem;

namespace {

// The harness is compiled into test programs configured with the gateway.
#ifndef PELLAVOX_EXE
#error "process_harness needs PELLAVOX_EXE (the gateway target)"
#endif

// Only the file name, so the copy keeps the built file's name inside the temporary directory.
std::string fileName(const std::string& path) { return fs::path(path).filename().string(); }

void pause() { std::this_thread::sleep_for(std::chrono::milliseconds(10)); }

}  // namespace

GatewayDirectory::GatewayDirectory(bool withReader) {
  // The overload without an error_code throws std::filesystem_error when the copy fails.
  fs::copy_file(PELLAVOX_EXE, executable(), fs::copy_options::overwrite_existing);
  if (withReader) {
    fs::copy_file(KELBO_SIM_PATH, file(fileName(KELBO_SIM_PATH)),
                  fs::copy_options::overwrite_existing);
  }
}

std::string GatewayDirectory::executable() const { return file(fileName(PELLAVOX_EXE)); }

std::string GatewayDirectory::file(const std::string& relative) const {
  return (fs::path(dir_.path()) / relative).string();
}

bool GatewayDirectory::exists(const std::string& relative) const {
  // With an error_code, an unreadable path counts as missing instead of throwing.
  std::error_code ignored;
  return fs::exists(file(relative), ignored);
}

std::string GatewayDirectory::writeConfig(const std::string& text) const {
  return writeFile("config/server.conf", text);
}

std::string GatewayDirectory::writeFile(const std::string& relative,
                                        const std::string& content) const {
  fs::path target = file(relative);
  // Creates any missing parent folders, for example config/ for "config/server.conf".
  fs::create_directories(target.parent_path());
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  out << content;
  return target.string();
}

std::string GatewayDirectory::readFile(const std::string& relative) const {
  return testsupport::readFile(file(relative));
}

std::string GatewayDirectory::logText() const { return readFile("logs/websocket_service.log"); }

GatewayProcess::GatewayProcess(const GatewayDirectory& directory) : directory_(directory) {
  // Shared by every instance in the test program, so two processes on one directory write
  // gateway-0.out and gateway-1.out and do not overwrite each other.
  static std::atomic<unsigned> counter{0};
  std::string stem = "gateway-" + std::to_string(counter++);
  stdoutPath_ = directory_.file(stem + ".out");
  stderrPath_ = directory_.file(stem + ".err");
}

GatewayProcess::~GatewayProcess() {
  // SIGINT first and a forced kill only after kProcessTimeoutMs; the last wait collects the killed
  // child.
  if (child_.started() && !child_.hasExited()) {
    child_.interrupt();
    if (!child_.waitForExit(kProcessTimeoutMs)) child_.forceKill();
    child_.waitForExit(kProcessTimeoutMs);
  }
}

bool GatewayProcess::start(const std::vector<std::string>& arguments,
                           const std::string& workingDirectory) {
  platform::ChildProcessOptions options;
  options.executable = directory_.executable();
  options.arguments = arguments;
  options.workingDirectory = workingDirectory.empty() ? directory_.path() : workingDirectory;
  options.stdoutPath = stdoutPath_;
  options.stderrPath = stderrPath_;
  return child_.start(options, startError_);
}

std::string GatewayProcess::output() const { return testsupport::readFile(stdoutPath_); }

std::string GatewayProcess::errorOutput() const { return testsupport::readFile(stderrPath_); }

bool GatewayProcess::waitForOutput(const std::string& text, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // Looked at once more after the end: the last lines may have come with it.
    bool gone = ended();
    if (output().find(text) != std::string::npos) return true;
    if (gone || std::chrono::steady_clock::now() >= deadline) return false;
    pause();
  }
}

// A zero timeout polls without blocking; false before start.
bool GatewayProcess::ended() { return child_.started() && child_.waitForExit(0); }

bool GatewayProcess::interrupt() { return child_.interrupt(); }

bool GatewayProcess::terminate() { return child_.terminate(); }

int GatewayProcess::waitForExit(int timeoutMs) {
  // On timeout the child is killed and -1 is returned, so no caller leaves a live gateway behind.
  if (!child_.waitForExit(timeoutMs)) {
    child_.forceKill();
    child_.waitForExit(kProcessTimeoutMs);
    return -1;
  }
  return child_.exitCode();
}

GatewayResult runGateway(const GatewayDirectory& directory,
                         const std::vector<std::string>& arguments, int timeoutMs) {
  GatewayProcess process(directory);
  GatewayResult result;
  // exitCode stays -1, output stays empty, and the start error is reported as errorOutput.
  if (!process.start(arguments)) {
    result.errorOutput = process.startError();
    return result;
  }
  result.exitCode = process.waitForExit(timeoutMs);
  result.output = process.output();
  result.errorOutput = process.errorOutput();
  return result;
}

int freeLoopbackPort() {
  // Windows makes no socket before WSAStartup; the calls are counted.
  if (platform::networkStartup() != 0) return 0;
  std::uint32_t loopback = 0;
  platform::parseIPv4("127.0.0.1", loopback);
  platform::SocketHandle socket = platform::tcpSocket();
  int port = 0;
  if (socket != platform::kInvalidSocket) {
    // Binding port 0 lets the system choose; localPort reads the choice back. The socket is closed
    // before returning, so the port is only known to be free at that moment.
    if (platform::bindIPv4(socket, loopback, 0)) port = platform::localPort(socket);
    platform::closeSocketHandle(socket);
  }
  platform::networkCleanup();
  return port > 0 ? port : 0;
}

std::string loopbackConfig(int port) {
  return "[server]\nhost = 127.0.0.1\nport = " + std::to_string(port) + "\n";
}

RunningGateway::RunningGateway(const std::string& extraConfig,
                               const std::vector<std::string>& arguments,
                               const std::string& readerProfile) {
  // Written before any start, so each attempt's gateway finds the profile.
  if (!readerProfile.empty()) directory_.writeFile("reader-sim.conf", readerProfile);
  // Another program may take the free port before the gateway binds it:
  // then the gateway says so and the next port is tried.
  for (int attempt = 0; attempt < 3 && !listening_; ++attempt) {
    // A previous attempt's gateway is stopped before the pointer is replaced.
    if (process_) stop();
    port_ = freeLoopbackPort();
    std::string extra = extraConfig;
    // Replaces every "{port}" (6 characters); with port 8123, "x={port}" becomes "x=8123".
    for (std::size_t at; (at = extra.find("{port}")) != std::string::npos;)
      extra.replace(at, 6, std::to_string(port_));
    directory_.writeConfig(loopbackConfig(port_) + extra);
    process_ = std::make_unique<GatewayProcess>(directory_);
    // If the executable cannot start, construction ends with listening_ false and process_ set.
    if (!process_->start(arguments)) return;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kProcessTimeoutMs);
    // Ends on the listening line, a bind failure, the gateway's exit or the deadline; anything but
    // listening moves on to the next attempt.
    while (std::chrono::steady_clock::now() < deadline && !process_->ended()) {
      std::string text = process_->output();
      if (text.find("WebSocket server listening on") != std::string::npos) {
        listening_ = true;
        break;
      }
      if (text.find("Failed to bind socket") != std::string::npos) break;
      pause();
    }
  }
}

RunningGateway::~RunningGateway() {
  if (process_ && !process_->ended()) stop();
}

int RunningGateway::stop() {
  // -1 when no process was ever created.
  if (!process_) return -1;
  // An already-ended gateway gets no signal, but its exit code is still returned.
  if (!process_->ended()) process_->interrupt();
  return process_->waitForExit();
}

}  // namespace testsupport
