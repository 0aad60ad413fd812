/*
 * Each command builds its own ServiceManager, makes one call on the service named kServiceName,
 * and ends in report or reportFailure. Those print the line to standard output and give the exit
 * code, 0 or 1. No state is kept from one command to the next.
 */
#include "app/service_command.h"

#include <iostream>

#include "service/service_manager.h"

namespace {

const char kServiceName[] = "pellavoxserver";
const char kDisplayName[] = "Pellavox Server";

// Printing and choosing the exit code sit in one call, so each branch ends in a single return.
int report(const char* line) {
  std::cout << line << std::endl;
  return 0;
}

int reportFailure(const char* line) {
  std::cout << line << std::endl;
  return 1;
}

}  // namespace

int runInstallCommand() {
  ServiceManager manager;
  if (manager.installService(kServiceName, kDisplayName)) {
    return report("Windows service installed successfully");
  }
  return reportFailure("Failed to install Windows service");
}

int runUninstallCommand() {
  ServiceManager manager;
  if (manager.uninstallService(kServiceName)) {
    return report("Windows service uninstalled successfully");
  }
  std::cout << "Failed to uninstall Windows service" << std::endl;
  // A failed uninstall prints two lines and exits 1, whether or not the service existed.
  return reportFailure("Note: If the service does not exist, this is expected behavior.");
}

int runStartCommand() {
  ServiceManager manager;
  // This is checked before the running state, so a service that is not installed exits 1. A
  // service that is already running counts as success and exits 0.
  if (!manager.isServiceInstalled(kServiceName)) {
    return reportFailure("Windows service is not installed");
  }
  if (manager.isServiceRunning(kServiceName)) {
    return report("Windows service is already running");
  }
  if (manager.startWindowsService(kServiceName)) {
    return report("Windows service started successfully");
  }
  return reportFailure("Failed to start Windows service");
}

int runStopCommand() {
  ServiceManager manager;
  if (manager.stopWindowsService(kServiceName)) {
    return report("Windows service stopped successfully");
  }
  return reportFailure("Failed to stop Windows service");
}
