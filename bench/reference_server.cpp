/*
 * Runs the Node.js reference server as a child process for a benchmark. The constructor makes a
 * private temporary folder holding the reply file, and start launches Node on it and learns the
 * listening port from its output. The destructor stops the child first and only then deletes the
 * folder.
 */
#include "reference_server.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

namespace fs = std::filesystem;

ReferenceServer::ReferenceServer(std::string node, std::string script, const std::string& reply)
    : node_(std::move(node)), script_(std::move(script)) {
  directory_ = (fs::temp_directory_path() /
                ("pellavox-bench-node-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count())))
                   .string();
  fs::create_directories(directory_);
  std::ofstream(fs::path(directory_) / "reply.json", std::ios::binary) << reply;
}

ReferenceServer::~ReferenceServer() {
  if (child_.started() && !child_.hasExited()) {
    child_.terminate();
    if (!child_.waitForExit(5000)) child_.forceKill();
    child_.waitForExit(5000);
  }
  std::error_code ignored;
  fs::remove_all(directory_, ignored);
}

int ReferenceServer::start(std::string& error) {
  platform::ChildProcessOptions options;
  options.executable = node_;
  // The script path is made absolute because the child runs in the script's own folder, where a
  // relative path would no longer resolve.
  options.arguments = {fs::absolute(script_).string(), (fs::path(directory_) / "reply.json").string()};
  // Node finds the `ws` package from the script's folder.
  options.workingDirectory = fs::path(script_).parent_path().string();
  options.stdoutPath = (fs::path(directory_) / "stdout.txt").string();
  options.stderrPath = (fs::path(directory_) / "stderr.txt").string();
  if (!child_.start(options, error)) return 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Polls about every 10 ms, rereading stdout from its start, until it holds "port N" with N
  // positive. A child that exits, or ten seconds without a port, ends the loop, and stderr becomes
  // the reason.
  while (std::chrono::steady_clock::now() < deadline && !child_.waitForExit(10)) {
    std::ifstream out(options.stdoutPath);
    std::string word;
    int port = 0;
    if (out >> word >> port && word == "port" && port > 0) return port;
  }
  std::ifstream err(options.stderrPath);
  std::ostringstream text;
  text << err.rdbuf();
  error = "did not start: " + text.str();
  return 0;
}
