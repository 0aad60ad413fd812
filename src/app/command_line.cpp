/*
 * Turns argv into a CommandLine and prints the usage and version texts. parseCommandLine only
 * records what it finds, and main then picks one action from the result, so main's order of
 * checks, not the argument order, decides between help and version.
 */
#include "app/command_line.h"

#include <cstring>

#include "app/build_info.h"

namespace {

bool is(const char* argument, const char* option) { return std::strcmp(argument, option) == 0; }

}  // namespace

CommandLine parseCommandLine(int argc, const char* const argv[]) {
  CommandLine line;
  // Repeats do no harm: flags only ever turn on, and each later -c path replaces the one before.
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    if (is(argument, "-h") || is(argument, "--help")) {
      line.help = true;
    } else if (is(argument, "-v") || is(argument, "--version")) {
      line.version = true;
    } else if (is(argument, "-d") || is(argument, "--daemon")) {
      line.daemon = true;
    } else if (is(argument, "--service")) {
      line.service = true;
    } else if (is(argument, "-c") || is(argument, "--config")) {
      // With -c last, the scan stops and main reports the missing path: for example, {"prog",
      // "-v", "-c"} yields version true and kMissingConfigPath, and main prints the error instead
      // of the version.
      if (i + 1 >= argc) {
        line.early = CommandLine::Early::kMissingConfigPath;
        return line;
      }
      // The next argument is the path, whatever it looks like.
      line.configPath = argv[++i];
    } else if (is(argument, "--install")) {
      // The scan stops here, so "--install -c x" never sets configPath.
      line.early = CommandLine::Early::kInstall;
      return line;
    } else if (is(argument, "--uninstall")) {
      line.early = CommandLine::Early::kUninstall;
      return line;
    } else if (is(argument, "--start")) {
      line.start = true;
    } else if (is(argument, "--stop")) {
      line.stop = true;
    }
  }
  return line;
}

void printUsage(std::ostream& out, const std::string& programName) {
  out << "Usage: " << programName << " [options]\n"
      << "Options:\n"
      << "  -h, --help           Show this help message\n"
      << "  -c, --config <file>  Specify configuration file\n"
      << "  -d, --daemon         Run as daemon/service\n"
      << "  -v, --version        Show version information\n"
      << "  --service            Run as Windows service (internal use)\n"
      << "  --install            Install Windows service\n"
      << "  --uninstall          Uninstall Windows service\n"
      << "  --start              Start Windows service\n"
      << "  --stop               Stop Windows service\n";
#if defined(__linux__)
  // The four service commands answer only on Windows; say what does it here.
  out << "On Linux the service is the systemd unit pellavoxserver.service:\n"
      << "  systemctl start|stop|restart|status pellavoxserver\n";
#endif
  out.flush();
}

void printVersion(std::ostream& out) {
  out << versionLine() << "\n" << buildLine() << "\n";
  out.flush();
}
