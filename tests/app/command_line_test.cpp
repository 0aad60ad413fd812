// The gateway's command line, run as a real process from a private
// executable directory: texts, option precedence and the service commands'
// results on a system without a service control manager.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/log_lines.h"
#include "support/process_harness.h"

namespace {

using testsupport::GatewayDirectory;
using testsupport::GatewayResult;
using testsupport::runGateway;

// Everything the logger wrote before `text` starts, checked to be log lines
// only; returns the rest of the output from `text` on.
std::string outputFrom(const std::string& output, const std::string& text) {
  // Only the text before the first occurrence is checked; when the text is absent the result is
  // "", so the caller's comparison fails.
  std::string::size_type at = output.find(text);
  if (at == std::string::npos) return "";
  // Each line before the text must carry a timestamp, which shows that only log lines came first.
  for (const std::string& line : testsupport::splitLines(output.substr(0, at))) {
    EXPECT_TRUE(testsupport::hasTimestamp(line)) << line;
  }
  return output.substr(at);
}

// The expected help text, naming the program as it was started; the systemd lines are expected
// only in Linux builds.
std::string usageText(const std::string& programName) {
  return "Usage: " + programName +
         " [options]\n"
         "Options:\n"
         "  -h, --help           Show this help message\n"
         "  -c, --config <file>  Specify configuration file\n"
         "  -d, --daemon         Run as daemon/service\n"
         "  -v, --version        Show version information\n"
         "  --service            Run as Windows service (internal use)\n"
         "  --install            Install Windows service\n"
         "  --uninstall          Uninstall Windows service\n"
         "  --start              Start Windows service\n"
         "  --stop               Stop Windows service\n"
#if defined(__linux__)
         "On Linux the service is the systemd unit pellavoxserver.service:\n"
         "  systemctl start|stop|restart|status pellavoxserver\n"
#endif
      ;
}

TEST(CommandLine, UsageTextAfterTheLoggerStartLines) {
  GatewayDirectory dir;
  GatewayResult result = runGateway(dir, {"--help"});
  EXPECT_EQ(result.exitCode, 0);
  // The usage line must name the program exactly as dir.executable() gives it.
  EXPECT_EQ(outputFrom(result.output, "Usage: "), usageText(dir.executable()));
  EXPECT_NE(result.output.find("[INFO] WebSocket Service starting with log rotation enabled...\n"),
            std::string::npos);
  EXPECT_EQ(result.errorOutput, "");
  // The directories beside the executable exist whatever the arguments.
  EXPECT_TRUE(dir.exists("config"));
  // Even --help creates the config directory and the log file beside the executable.
  EXPECT_TRUE(dir.exists("logs/websocket_service.log"));
}

// `text` has the shape of `pattern`: 'A' an upper-case letter, 'a' a
// lower-case one, 'd' a digit, 'D' a digit or a blank, anything else itself.
bool hasShape(const std::string& text, const std::string& pattern) {
  // The lengths must match, so the pattern fixes the width of every field.
  if (text.size() != pattern.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    bool digit = c >= '0' && c <= '9';
    switch (pattern[i]) {
      case 'A':
        if (c < 'A' || c > 'Z') return false;
        break;
      case 'a':
        if (c < 'a' || c > 'z') return false;
        break;
      case 'd':
        if (!digit) return false;
        break;
      // 'D' allows a blank for a day of the month padded to two places, as in "Sep  6".
      case 'D':
        if (!digit && c != ' ') return false;
        break;
      default:
        if (c != pattern[i]) return false;
    }
  }
  return true;
}

TEST(CommandLine, VersionTextNamesTheBuild) {
  GatewayDirectory dir;
  GatewayResult result = runGateway(dir, {"-v"});
  EXPECT_EQ(result.exitCode, 0);
  std::vector<std::string> lines =
      testsupport::splitLines(outputFrom(result.output, "WebSocket Service v1.0.0\n"));
  ASSERT_EQ(lines.size(), 2u) << result.output;
  EXPECT_EQ(lines[0], "WebSocket Service v1.0.0");
  // "Build: Sep  6 2025 23:18:15 (Linux x86-64)"
  const std::string stampShape = "Aaa Dd dddd dd:dd:dd (";
  EXPECT_EQ(lines[1].rfind("Build: ", 0), 0u) << lines[1];
  // substr(7) skips "Build: "; only the stamp up to "(" is checked for shape, and the platform
  // name may be any text before the final ')'.
  EXPECT_TRUE(hasShape(lines[1].substr(7, stampShape.size()), stampShape)) << lines[1];
  EXPECT_EQ(lines[1].back(), ')') << lines[1];
  // The version text ends with a newline.
  EXPECT_EQ(result.output.back(), '\n');
}

// One row of the table: the arguments, the exit code, a text that must appear on standard output
// (not checked when empty), one that must not appear, and the exact standard error.
struct Precedence {
  std::vector<std::string> arguments;
  int exitCode;
  std::string shown;     // on standard output
  std::string notShown;  // nowhere on standard output
  std::string errorOutput;
};

// gtest calls this to name the row in failure messages, instead of printing its bytes.
void PrintTo(const Precedence& row, std::ostream* out) {
  *out << "arguments:";
  for (const std::string& argument : row.arguments) *out << " " << argument;
}

// Each row runs as its own test through GetParam().
class CommandLinePrecedence : public ::testing::TestWithParam<Precedence> {};

TEST_P(CommandLinePrecedence, FirstApplicableActionWins) {
  const Precedence& row = GetParam();
  GatewayDirectory dir;
  GatewayResult result = runGateway(dir, row.arguments);
  EXPECT_EQ(result.exitCode, row.exitCode) << result.output;
  if (!row.shown.empty()) {
    EXPECT_NE(result.output.find(row.shown), std::string::npos) << result.output;
  }
  // Unlike shown, notShown is always checked, and every row gives one.
  EXPECT_EQ(result.output.find(row.notShown), std::string::npos) << result.output;
  EXPECT_EQ(result.errorOutput, row.errorOutput);
}

// kRunning and kManager show that the gateway went on to run the server or to create a service
// manager; their absence shows that an earlier action won.
const char kUsage[] = "Usage: ";
const char kVersion[] = "WebSocket Service v1.0.0\n";
const char kMissingPath[] = "Error: --config requires a file path\n";
const char kRunning[] = "Starting service";
const char kManager[] = "Service manager created";

// Read from the rows: --install wins over --help and over a --config without a path, and
// --uninstall wins over -v; a path-less --config wins over -h; -h wins over -v in either order;
// help and version both win over the service commands; --stop wins over --start, and --start over
// --daemon; a final -c without a path fails even after a -c that had one.
INSTANTIATE_TEST_SUITE_P(
    Table, CommandLinePrecedence,
    ::testing::Values(
        Precedence{{"-h", "-v"}, 0, kUsage, kVersion, ""},
        Precedence{{"-v", "-h"}, 0, kUsage, kVersion, ""},
        Precedence{{"--help", "--start", "--stop", "-d", "--service"}, 0, kUsage, kManager, ""},
        Precedence{{"--version", "--stop"}, 0, kVersion, kManager, ""},
        Precedence{
            {"--start", "--stop"}, 1, "Failed to stop Windows service\n", "not installed", ""},
        Precedence{{"--daemon", "--start"}, 1, "Windows service is not installed\n", kRunning, ""},
        Precedence{{"--help", "--install"}, 1, "Failed to install Windows service\n", kUsage, ""},
        Precedence{
            {"--install", "--help", "-c"}, 1, "Failed to install Windows service\n", kUsage, ""},
        Precedence{{"--uninstall", "-v"},
                   1,
                   "Failed to uninstall Windows service\n"
                   "Note: If the service does not exist, this is expected behavior.\n",
                   kVersion,
                   ""},
        Precedence{{"--stop"}, 1, "Failed to stop Windows service\n", "stopped successfully", ""},
        Precedence{{"-c"}, 1, "", kRunning, kMissingPath},
        Precedence{{"-h", "--config"}, 1, "", kUsage, kMissingPath},
        Precedence{{"-c", "a.conf", "-c"}, 1, "", kRunning, kMissingPath}));

// The four service commands on a system without a service control manager:
// each fails with its line, its log lines and exit code 1, and the temporary
// manager shows only its creation and destruction.
TEST(CommandLine, ServiceCommandsFailWithoutAServiceManager) {
  // Each row gives a service option and the exact lines expected after the logger's start lines.
  struct Row {
    const char* option;
    std::vector<std::string> lines;  // log and result lines, in order
  };
  const Row rows[] = {
      {"--install",
       {"[INFO] Service manager created", "[INFO] Installing Windows service: pellavoxserver",
        "[ERROR] Failed to open service control manager. Error code: 50",
        "?Failed to install Windows service", "[INFO] Service manager destroyed"}},
      {"--uninstall",
       {"[INFO] Service manager created", "[INFO] Uninstalling Windows service: pellavoxserver",
        "[INFO] Service 'pellavoxserver' exists.",
        "[ERROR] Failed to open service control manager. Error code: 50",
        "?Failed to uninstall Windows service",
        "?Note: If the service does not exist, this is expected behavior.",
        "[INFO] Service manager destroyed"}},
      {"--start",
       {"[INFO] Service manager created", "?Windows service is not installed",
        "[INFO] Service manager destroyed"}},
      {"--stop",
       {"[INFO] Service manager created", "[INFO] Stopping Windows service: pellavoxserver",
        "[ERROR] Failed to open service control manager", "?Failed to stop Windows service",
        "[INFO] Service manager destroyed"}},
  };
  // Each option runs in its own GatewayDirectory, so no run sees what another left behind.
  for (const Row& row : rows) {
    GatewayDirectory dir;
    GatewayResult result = runGateway(dir, {row.option});
    EXPECT_EQ(result.exitCode, 1) << row.option;
    std::vector<std::string> lines = testsupport::stripTimestamps(result.output);
    // After the logger's two start lines.
    ASSERT_GE(lines.size(), 2u) << result.output;
    // The lines are compared exactly and in order, so any extra, missing or reordered line fails
    // that option.
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end()), row.lines) << row.option;
  }
}

}  // namespace
