// Where the gateway keeps its files: the executable's directory with its
// `config` and `logs` folders, plus the PID file. Every path built here uses
// the platform's separator. This room sits right above platform, so every
// other folder may use it; it uses nothing but platform.
#pragma once

#include <string>

// Full path of the running executable; empty when the system cannot tell.
std::string getExecutablePath();
// The process's current directory; empty on failure.
std::string getCurrentDirectory();
// The executable's path up to its last separator; the current directory
// when there is none.
std::string getExecutableDirectory();
// <executable directory>/config and <executable directory>/logs, each
// created (one level) when missing; a failure to create is ignored.
std::string getConfigDirectory();
std::string getLogDirectory();

// `dir` + the platform's separator + `name`.
std::string joinPath(const std::string& dir, const std::string& name);

// True for files and directories alike.
bool fileExists(const std::string& path);
// True when nothing exists at the path afterwards.
bool removeFile(const std::string& path);
// Writes the process id and a line end, replacing any earlier file. On
// failure prints "Failed to create PID file: <path>" on standard error.
bool createPidFile(const std::string& path);
// Removes the PID file only when it names this process, so a run never
// deletes another instance's file. True when no file of ours is left.
bool removeOwnPidFile(const std::string& path);
