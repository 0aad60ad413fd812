// A run of the gateway: the one ServiceManager of the process, in the
// foreground or through the service dispatcher, until a signal or the
// service manager stops it.
#pragma once

#include <string>

#include "app/command_line.h"

// Installed for SIGINT and SIGTERM; runs on the signal thread, never in
// signal context. Logs the signal and stops the running manager.
void handleSignal(int signalNumber);

// The run's exit code: 0 when it ended by a stop, 1 when it failed.
int runServer(const CommandLine& line, const std::string& defaultConfigPath);
