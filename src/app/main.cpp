// The gateway's entry point: network and logger first, then the command
// line, then one of usage, version, a service command or a run.
#include <iostream>
#include <string>

#include "app/command_line.h"
#include "app/exception_guard.h"
#include "app/server_run.h"
#include "app/service_command.h"
#include "files/paths.h"
#include "log/logger.h"
#include "net/socket_layer.h"
#include "platform/socket.h"

namespace {

// Always from the default configuration file, never from "-c". A file that
// cannot be read or converted leaves the logger on its defaults.
void setUpLogger(const std::string& defaultConfigPath, const std::string& logFile) {
  Logger& log = Logger::instance();
  if (fileExists(defaultConfigPath) && log.initializeFromConfigFile(defaultConfigPath)) return;
  log.initialize(logFile, LogLevel::INFO);
}

int runCommandLine(int argc, char* argv[], const std::string& defaultConfigPath) {
  CommandLine line = parseCommandLine(argc, argv);
  switch (line.early) {
    case CommandLine::Early::kMissingConfigPath:
      std::cerr << "Error: --config requires a file path" << std::endl;
      return 1;
    case CommandLine::Early::kInstall:
      return runGuarded(runInstallCommand);
    case CommandLine::Early::kUninstall:
      return runGuarded(runUninstallCommand);
    case CommandLine::Early::kNone:
      break;
  }
  if (line.help) {
    printUsage(std::cout, argc > 0 ? argv[0] : "");
    return 0;
  }
  if (line.version) {
    printVersion(std::cout);
    return 0;
  }
  if (line.stop) return runGuarded(runStopCommand);
  if (line.start) return runGuarded(runStartCommand);

  int exitCode = runServer(line, defaultConfigPath);
  // Released only after a run that ended normally.
  if (exitCode == 0) platform::networkCleanup();
  return exitCode;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (!initializeNetwork()) {
    std::cerr << "Failed to initialize network subsystem" << std::endl;
    return 1;
  }
  std::string logFile = joinPath(getLogDirectory(), "websocket_service.log");
  std::string defaultConfigPath = joinPath(getConfigDirectory(), "server.conf");
  setUpLogger(defaultConfigPath, logFile);
  Logger::instance().info("WebSocket Service starting with log rotation enabled...");
  int exitCode = runCommandLine(argc, argv, defaultConfigPath);
  Logger::instance().flush();  // a thread still writing finishes before the process ends
  return exitCode;
}
