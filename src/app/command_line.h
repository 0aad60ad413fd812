// The gateway's command line: options read left to right, the first matching
// option text deciding, and the usage text.
#pragma once

#include <ostream>
#include <string>

struct CommandLine {
  // What ended the reading of the arguments before the last one.
  enum class Early {
    kNone,
    kInstall,            // "--install": run it now, later arguments unread
    kUninstall,          // "--uninstall": the same
    kMissingConfigPath,  // "-c" or "--config" as the last argument
  };

  bool help = false;
  bool version = false;
  bool daemon = false;
  bool service = false;
  bool start = false;
  bool stop = false;
  std::string configPath;  // the last "-c"/"--config" argument
  Early early = Early::kNone;
};

// Reads argv[1] .. argv[argc - 1]; unknown arguments are ignored.
CommandLine parseCommandLine(int argc, const char* const argv[]);

// The usage text; `programName` is argv[0] as given.
void printUsage(std::ostream& out, const std::string& programName);
// The two version lines.
void printVersion(std::ostream& out);
