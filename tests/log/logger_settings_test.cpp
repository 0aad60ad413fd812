/*
 * Tests how logging settings are read. parseFileSize and parseLogLevel are checked against tables
 * of text, readLoggingConfig against the line rules of a sectioned key = value file, and
 * initializeFromConfigFile from file to output. LoggerFromFileTest extends LoggerTest: it writes
 * the config into the temporary directory and names its log file after that directory, so each
 * test has its own file in the shared logs directory and removes it in TearDown. When
 * initializeFromConfigFile fails, the logger must keep writing where it was, which expectUnchanged
 * checks by logging one more line to the fileOnly() file.
 */
#include <algorithm>
#include <filesystem>
#include <map>

#include "files/paths.h"
#include "log/logger_fixture.h"

using testsupport::readFile;
using testsupport::stripTimestamps;
using Lines = std::vector<std::string>;
namespace fs = std::filesystem;

// Units are KB, MB or GB in any case, with 1024 per step, and spaces around the number or unit are
// ignored. A plain number is a count of bytes, so "2048" gives 2048 and " 7 KB " gives 7 × 1024 =
// 7168. Empty, unreadable or negative text, a unit with no number, and numbers beyond 32 bits all
// fall back to 10485760. 4294967295, the largest 32-bit value, is accepted.
TEST(ParseFileSizeTest, Table) {
  const struct {
    const char* text;
    std::uint32_t bytes;
  } cases[] = {
      {"", 10485760},         {"10MB", 10485760},        {"512 kb", 524288},  {"1.5MB", 1048576},
      {"2048", 2048},         {"MB", 10485760},          {"abc", 10485760},   {"1GB", 1073741824},
      {"4GB", 0},             {"5gb", 1073741824},       {" 7 KB ", 7168},    {"3KBMB", 3072},
      {"99999999999", 10485760}, {"4294967295", 4294967295u}, {"-5", 10485760}, {"K", 10485760},
  };
  for (const auto& c : cases) EXPECT_EQ(parseFileSize(c.text), c.bytes) << '"' << c.text << '"';
}

// Names match in any case and "Warn" also means WARNING. Anything else gives INFO, including a
// valid name with a leading space.
TEST(ParseLogLevelTest, Table) {
  const struct {
    const char* text;
    LogLevel level;
  } cases[] = {
      {"DEBUG", LogLevel::DEBUG}, {"debug", LogLevel::DEBUG},     {"Info", LogLevel::INFO},
      {"WARNING", LogLevel::WARNING}, {"Warn", LogLevel::WARNING}, {"warn", LogLevel::WARNING},
      {"error", LogLevel::ERROR}, {"FATAL", LogLevel::FATAL},     {"verbose", LogLevel::INFO},
      {"", LogLevel::INFO},       {" DEBUG", LogLevel::INFO},
  };
  for (const auto& c : cases) EXPECT_EQ(parseLogLevel(c.text), c.level) << '"' << c.text << '"';
}

// Keys under a section are stored as "section.key", and keys before any section stay bare. A later
// duplicate overwrites an earlier one, so log_level ends as WARN from the second [logging]. '#'
// starts a comment but ';' does not, so ";semi" is a key. The value is split at the first '=', so
// "a=b.log" survives, and it is trimmed of spaces and a trailing \r. Lines without '=' are
// skipped, and a section keeps the spaces inside its brackets.
TEST(ReadLoggingConfigTest, AppliesTheLineRules) {
  testsupport::TempDir dir;
  std::string path = dir.write("server.conf",
                               "top = 1\n"
                               "# whole-line comment = x\n"
                               "[logging]   # comment after a header\r\n"
                               "log_level = debug # trailing comment\n"
                               " log_file = a=b.log \r\n"
                               "no equals sign\n"
                               "[ spaced ]\n"
                               "key = v\n"
                               "[logging]\n"
                               "log_level = WARN\n"
                               ";semi = x\n"
                               "empty =\n");
  std::map<std::string, std::string> values;
  ASSERT_TRUE(readLoggingConfig(path, values));
  EXPECT_EQ(values, (std::map<std::string, std::string>{{"top", "1"},
                                                        {"logging.log_level", "WARN"},
                                                        {"logging.log_file", "a=b.log"},
                                                        {" spaced .key", "v"},
                                                        {"logging.;semi", "x"},
                                                        {"logging.empty", ""}}));
}

// A missing file and a directory both fail to open, and each gives the same stderr line naming the
// path.
TEST(ReadLoggingConfigTest, UnopenablePathIsReported) {
  testsupport::TempDir dir;
  for (const std::string& path : {dir.file("missing.conf"), dir.path()}) {
    std::map<std::string, std::string> values;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(readLoggingConfig(path, values)) << path;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Failed to open config file: " + path + "\n");
  }
}

// initializeFromConfigFile puts log files in the real logs directory beside
// the test program; each test uses its own file name there and removes it.
class LoggerFromFileTest : public LoggerTest {
 protected:
  void TearDown() override {
    LoggerTest::TearDown();
    fs::remove(inLogs);
  }
  std::string conf(const std::string& text) { return dir.write("server.conf", text); }

  // Checks that the logger still writes where fileOnly() pointed it.
  void expectUnchanged() {
    logger.info("still here");
    EXPECT_EQ(stripTimestamps(fileText()).back(), "[INFO] still here");
  }

  std::string name = "logger-test-" + fs::path(dir.path()).filename().string() + ".log";
  // A relative log_file is looked up in the logs directory, which is why the expected path joins
  // the name to getLogDirectory().
  std::string inLogs = joinPath(getLogDirectory(), name);
};

// Only [logging] applies, so the later debug level under [other] is ignored. "TRUE" is not exactly
// "true", so the console stays silent. "7 copies" gives 7 backups, 1MB gives 1048576, and at
// WARNING the info line is dropped.
TEST_F(LoggerFromFileTest, ReadsEveryLoggingKey) {
  std::string path = conf("[logging]\n"
                          "log_level = warn\n"
                          "log_file = " + name + "\n"
                          "console_output = TRUE\n"  // exact "true" or "1" only
                          "max_file_size = 1MB\n"
                          "max_backup_files = 7 copies\n"
                          "log_format = %message\n"
                          "[other]\n"
                          "log_level = debug\n");
  testing::internal::CaptureStdout();
  ASSERT_TRUE(logger.initializeFromConfigFile(path));
  logger.info("dropped");
  logger.warning("kept");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(stripTimestamps(readFile(inLogs)),
            (Lines{"", "[INFO] Logger initialized with rotation (max size: 1048576 bytes, max backups: 7)",
                   "[WARNING] kept"}));
}

// An unreadable value, an overflow in either direction, or an empty value for max_backup_files
// makes the whole call fail before anything changes. The error names the key and the config path,
// the old file keeps receiving lines, and the named file is never created.
TEST_F(LoggerFromFileTest, UnconvertibleBackupCountLeavesTheLoggerUnchanged) {
  for (const char* value : {"abc", "99999999999", "-99999999999", ""}) {
    // Each round starts again from a known file logger, so expectUnchanged has something to
    // compare against.
    ASSERT_TRUE(logger.initialize(fileOnly()));
    std::string path = conf(std::string("[logging]\nlog_file = ") + name + "\nmax_backup_files = " + value + "\n");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(logger.initializeFromConfigFile(path)) << value;
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("max_backup_files"), std::string::npos) << err;
    EXPECT_NE(err.find(path), std::string::npos) << err;
    expectUnchanged();
    EXPECT_FALSE(fs::exists(inLogs));
  }
}

TEST_F(LoggerFromFileTest, MissingFileLeavesTheLoggerUnchanged) {
  ASSERT_TRUE(logger.initialize(fileOnly()));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(logger.initializeFromConfigFile(dir.file("missing.conf")));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Failed to open config file: " + dir.file("missing.conf") + "\n");
  expectUnchanged();
}

TEST_F(LoggerFromFileTest, WithoutLogFileKeyKeepsTheDefaultFile) {
  // The marker carries this test's unique name, so its line can be told apart from the lines of
  // other runs.
  const std::string marker = "marker " + name;
  const std::string defaultFile = joinPath(getLogDirectory(), "websocket_service.log");
  ASSERT_TRUE(logger.initializeFromConfigFile(conf("[logging]\nconsole_output = false\n")));
  logger.info(marker);
  // Other test programs may share this file: look for the line, not at the end.
  Lines lines = stripTimestamps(readFile(defaultFile));
  EXPECT_NE(std::find(lines.begin(), lines.end(), "[INFO] " + marker), lines.end());
}

// An empty log_file turns file output off but leaves the console on, so the console gets only the
// short initialisation line.
TEST_F(LoggerFromFileTest, EmptyLogFileTurnsFileOutputOff) {
  testing::internal::CaptureStdout();
  EXPECT_TRUE(logger.initializeFromConfigFile(conf("[logging]\nlog_file =\n")));
  EXPECT_EQ(stripTimestamps(testing::internal::GetCapturedStdout()), (Lines{"[INFO] Logger initialized"}));

  // Forcing file output back on names the logs directory itself, which
  // cannot be opened as a file.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // file_output = 1 forces file output back on, and the call returns false without writing the
  // initialisation line to stdout.
  EXPECT_FALSE(logger.initializeFromConfigFile(conf("[logging]\nlog_file =\nfile_output = 1\n")));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Failed to open log file: " + joinPath(getLogDirectory(), "") + "\n");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// file_output = false overrides a non-empty log_file. With console_output = 0 as well, the line
// goes nowhere and no file is created in the logs directory.
TEST_F(LoggerFromFileTest, FileOutputKeyWinsOverTheLogFileKey) {
  ASSERT_TRUE(logger.initializeFromConfigFile(
      conf("[logging]\nfile_output = false\nlog_file = " + name + "\nconsole_output = 0\n")));
  logger.info("nowhere");
  EXPECT_FALSE(fs::exists(inLogs));
}

// An absolute log_file is not joined to the logs directory: the lines land at exactly that path,
// starting with the empty line and the default rotation settings.
TEST_F(LoggerFromFileTest, AbsoluteLogFileIsUsedAsItIs) {
  // The temporary directory is absolute on every system.
  const std::string absolute = dir.file("elsewhere.log");
  ASSERT_TRUE(logger.initializeFromConfigFile(conf("[logging]\nconsole_output = 0\nlog_file = " + absolute + "\n")));
  logger.info("where it was asked for");
  EXPECT_EQ(stripTimestamps(readFile(absolute)),
            (Lines{"", "[INFO] Logger initialized with rotation (max size: 10485760 bytes, max backups: 5)",
                   "[INFO] where it was asked for"}));
}
