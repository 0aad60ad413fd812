/*
 * Checks what the logger writes: the same lines on the console and in the file, filtering by
 * level, appending when it is initialised again, creating a missing directory, keeping the console
 * when the file cannot be opened, and whole lines from concurrent threads. Except for the
 * timestamp test, each test runs in LoggerTest, which silences the one process-wide logger before
 * and after it. Output is compared as lines after stripTimestamps has removed their timestamps.
 */
#include <filesystem>
#include <set>
#include <thread>
#include <vector>

#include "log/logger_fixture.h"

using testsupport::stripTimestamps;
using Lines = std::vector<std::string>;

TEST(TimestampTest, HasTheFixedShape) {
  std::string stamp = currentTimestamp();
  EXPECT_EQ(stamp.size(), 23u);
  EXPECT_TRUE(testsupport::hasTimestamp(stamp + " ")) << stamp;
}

TEST_F(LoggerTest, WritesTheSameLinesToConsoleAndFile) {
  LoggerConfig config = fileOnly(LogLevel::DEBUG);
  config.console_output = true;
  testing::internal::CaptureStdout();
  ASSERT_TRUE(logger.initialize(config));
  logger.debug("d");
  logger.info("i");
  logger.warning("w");
  logger.error("e");
  logger.fatal("f");
  // 7 names no level that the test uses, and its label is written as UNKNOWN.
  logger.log(static_cast<LogLevel>(7), "odd level");
  // The part after the line break has no timestamp of its own and appears in the expected lines as
  // "?lines".
  logger.info("two\nlines");
  Lines console = stripTimestamps(testing::internal::GetCapturedStdout());

  const Lines written = {"[DEBUG] d", "[INFO] i", "[WARNING] w", "[ERROR] e", "[FATAL] f", "[UNKNOWN] odd level",
                         "[INFO] two", "?lines"};
  // The console gets only a short initialisation line, while the file gets an empty line and then
  // the rotation settings. 10485760 bytes is 10 MB, the default, together with 5 backups.
  Lines expectedConsole = {"[INFO] Logger initialized"};
  expectedConsole.insert(expectedConsole.end(), written.begin(), written.end());
  EXPECT_EQ(console, expectedConsole);

  Lines expectedFile = {"", "[INFO] Logger initialized with rotation (max size: 10485760 bytes, max backups: 5)"};
  expectedFile.insert(expectedFile.end(), written.begin(), written.end());
  EXPECT_EQ(stripTimestamps(fileText()), expectedFile);
  // A line break inside a message is written as the system's line end, as
  // everywhere else in the file.
  EXPECT_NE(fileText().find(std::string("two") + testsupport::kTextLineEnd + "lines"), std::string::npos);
}

// Each case initialises again, console only, at one level. The initialisation line is written
// first whatever the level, and every expected list adds to it.
TEST_F(LoggerTest, DropsLinesBelowTheConfiguredLevel) {
  const struct {
    LogLevel level;
    Lines expected;
  } cases[] = {
      {LogLevel::DEBUG, {"[DEBUG] d", "[INFO] i", "[WARNING] w", "[ERROR] e", "[FATAL] f"}},
      {LogLevel::INFO, {"[INFO] i", "[WARNING] w", "[ERROR] e", "[FATAL] f"}},
      {LogLevel::WARNING, {"[WARNING] w", "[ERROR] e", "[FATAL] f"}},
      {LogLevel::FATAL, {"[FATAL] f"}},
  };
  for (const auto& c : cases) {
    LoggerConfig config;
    config.level = c.level;
    config.file_output = false;
    testing::internal::CaptureStdout();
    logger.initialize(config);
    logger.debug("d");
    logger.info("i");
    logger.warning("w");
    logger.error("e");
    logger.fatal("f");
    Lines console = stripTimestamps(testing::internal::GetCapturedStdout());
    Lines expected = {"[INFO] Logger initialized"};  // written whatever the level
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    EXPECT_EQ(console, expected) << "level " << static_cast<int>(c.level);
  }
}

// The second initialize appends to the same file instead of truncating it. Each initialisation
// writes an empty line and its own settings, so the second block shows 2048 and 2 while the first
// keeps the defaults.
TEST_F(LoggerTest, ReinitialisingAppendsAfterAnEmptyLine) {
  ASSERT_TRUE(logger.initialize(fileOnly()));
  logger.info("first run");
  LoggerConfig second = fileOnly();
  second.max_file_size = 2048;
  second.max_backup_files = 2;
  ASSERT_TRUE(logger.initialize(second));
  logger.info("second run");
  EXPECT_EQ(stripTimestamps(fileText()),
            (Lines{"", "[INFO] Logger initialized with rotation (max size: 10485760 bytes, max backups: 5)",
                   "[INFO] first run", "",
                   "[INFO] Logger initialized with rotation (max size: 2048 bytes, max backups: 2)",
                   "[INFO] second run"}));
}

// The two-argument form keeps the console on and turns file output on only for a non-empty name.
// With "" the later line reaches the console, and the file still ends at the earlier warning.
TEST_F(LoggerTest, ShortFormSetsFileOutputFromTheName) {
  testing::internal::CaptureStdout();
  ASSERT_TRUE(logger.initialize(logFile, LogLevel::WARNING));
  logger.info("dropped");
  logger.warning("kept");
  EXPECT_EQ(stripTimestamps(testing::internal::GetCapturedStdout()),
            (Lines{"[INFO] Logger initialized", "[WARNING] kept"}));
  EXPECT_EQ(stripTimestamps(fileText()).back(), "[WARNING] kept");

  testing::internal::CaptureStdout();
  ASSERT_TRUE(logger.initialize("", LogLevel::INFO));
  logger.info("console only");
  EXPECT_EQ(stripTimestamps(testing::internal::GetCapturedStdout()).back(), "[INFO] console only");
  EXPECT_EQ(stripTimestamps(fileText()).back(), "[WARNING] kept");
}

// One missing directory level, logs, is created. The next test shows that two missing levels make
// opening fail.
TEST_F(LoggerTest, CreatesOneMissingDirectoryLevel) {
  LoggerConfig config = fileOnly();
  config.log_file = dir.file("logs/service.log");
  ASSERT_TRUE(logger.initialize(config));
  logger.info("in a new directory");
  EXPECT_EQ(stripTimestamps(testsupport::readFile(config.log_file)).back(), "[INFO] in a new directory");
}

// With two missing levels the file cannot be opened: initialize returns false and prints one
// stderr line, but later lines still reach the console.
TEST_F(LoggerTest, UnopenableFileLeavesTheConsoleWorking) {
  LoggerConfig config = fileOnly();
  config.log_file = dir.file("missing/deeper/service.log");
  config.console_output = true;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_FALSE(logger.initialize(config));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Failed to open log file: " + config.log_file + "\n");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // no "Logger initialized" on failure

  testing::internal::CaptureStdout();
  logger.info("still on the console");
  EXPECT_EQ(stripTimestamps(testing::internal::GetCapturedStdout()), (Lines{"[INFO] still on the console"}));
}

// Four threads write 300 lines each while the file rotates. Each line must appear exactly once and
// whole, both on the console and across the file and its backups.
TEST_F(LoggerTest, LinesOfConcurrentThreadsNeverInterleave) {
  const int kThreads = 4;
  const int kLines = 300;
  LoggerConfig config = fileOnly();
  config.console_output = true;
  // 1200 lines of roughly 90 bytes each, timestamp included, come to about 100 KB, several times
  // this limit.
  config.max_file_size = 16 * 1024;  // rotates several times on the way
  config.max_backup_files = 100;     // and keeps every line
  testing::internal::CaptureStdout();
  ASSERT_TRUE(logger.initialize(config));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t] {
      for (int n = 0; n < kLines; ++n) {
        logger.info("thread " + std::to_string(t) + " line " + std::to_string(n) + " " + std::string(40, 'x'));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::string console = testing::internal::GetCapturedStdout();
  // Silencing first means no further line lands in the files while they are read.
  silence();

  std::set<std::string> expected;
  for (int t = 0; t < kThreads; ++t) {
    for (int n = 0; n < kLines; ++n) {
      expected.insert("[INFO] thread " + std::to_string(t) + " line " + std::to_string(n) + " " +
                      std::string(40, 'x'));
    }
  }
  auto collect = [](const std::string& text, std::multiset<std::string>& into) {
    for (const std::string& line : stripTimestamps(text)) {
      // Lines marked "?" (text without a timestamp) are gathered too, so a line torn in two shows
      // up as an unexpected entry instead of being skipped.
      if (line.rfind("[INFO] thread ", 0) == 0 || line.rfind("?", 0) == 0) into.insert(line);
    }
  };
  std::multiset<std::string> onConsole;
  collect(console, onConsole);
  // The set comparison finds missing or foreign lines, and the size of the multiset then finds
  // duplicates.
  EXPECT_EQ(std::set<std::string>(onConsole.begin(), onConsole.end()), expected);
  EXPECT_EQ(onConsole.size(), expected.size());

  std::multiset<std::string> inFiles;
  std::string all = fileText();
  int backups = 0;
  // Reads service.log.1, .2 and so on, and stops at the first number that does not exist.
  for (int n = 1; std::filesystem::exists(logFile + "." + std::to_string(n)); ++n, ++backups) {
    all += testsupport::readFile(logFile + "." + std::to_string(n));
  }
  // At least two backups shows that rotation happened more than once during the run.
  EXPECT_GE(backups, 2);
  collect(all, inFiles);
  EXPECT_EQ(std::set<std::string>(inFiles.begin(), inFiles.end()), expected);
  EXPECT_EQ(inFiles.size(), expected.size());
}
