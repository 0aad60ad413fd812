/*
 * Builds the gateway's file locations from the executable's directory, creating the config and
 * logs folders when they are missing, and writes and removes the PID file. Every directory helper
 * goes through getExecutableDirectory, and removeOwnPidFile reads the recorded id back before
 * deleting.
 */
#include "files/paths.h"

#include <fstream>
#include <iostream>

#include "platform/fs.h"
#include "platform/process.h"

namespace {

// The path is returned whether or not the directory could be made, so callers get a path even when
// it does not exist.
std::string ensureDirectory(const std::string& path) {
  if (!platform::isDirectory(path)) platform::makeDirectory(path);
  return path;
}

}  // namespace

std::string getExecutablePath() { return platform::executablePath(); }

std::string getCurrentDirectory() { return platform::currentDirectory(); }

std::string getExecutableDirectory() {
  std::string path = getExecutablePath();
  std::string::size_type last = path.rfind(platform::pathSeparator());
  // With '/' as the separator, "/opt/gw/bin/gateway" becomes "/opt/gw/bin".
  if (path.empty() || last == std::string::npos) return getCurrentDirectory();
  return path.substr(0, last);
}

std::string getConfigDirectory() { return ensureDirectory(joinPath(getExecutableDirectory(), "config")); }

std::string getLogDirectory() { return ensureDirectory(joinPath(getExecutableDirectory(), "logs")); }

std::string joinPath(const std::string& dir, const std::string& name) {
  return dir + platform::pathSeparator() + name;
}

bool fileExists(const std::string& path) { return platform::pathExists(path); }

bool removeFile(const std::string& path) {
  if (!platform::pathExists(path)) return true;
  return platform::deleteFile(path);
}

bool createPidFile(const std::string& path) {
  // Text mode on purpose: the line end is the platform's own.
  std::ofstream out(path, std::ios::out | std::ios::trunc);
  if (!out.is_open()) {
    std::cerr << "Failed to create PID file: " << path << std::endl;
    return false;
  }
  out << platform::processId() << "\n";
  return true;
}

bool removeOwnPidFile(const std::string& path) {
  unsigned long recorded = 0;
  {
    std::ifstream in(path);
    // A path that cannot be opened counts as success only when nothing exists there.
    if (!in.is_open()) return !platform::pathExists(path);
    // When the id cannot be read or differs from ours, the file is left alone and the call reports
    // success.
    if (!(in >> recorded) || recorded != platform::processId()) return true;
  }
  return removeFile(path);
}
