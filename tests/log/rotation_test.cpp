#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <vector>

#include "log/logger_fixture.h"

using testsupport::readFile;
using testsupport::stripTimestamps;
using Lines = std::vector<std::string>;
namespace fs = std::filesystem;

class RotationTest : public LoggerTest {
 protected:
  std::string backup(int n) const { return logFile + "." + std::to_string(n); }
  void put(const std::string& path, const std::string& content) const { dir.write(fs::path(path).filename().string(), content); }

  // File output with a limit of one byte: any non-empty log rotates.
  LoggerConfig rotatingAtOnce(int backups) const {
    LoggerConfig config = fileOnly();
    config.max_file_size = 1;
    config.max_backup_files = backups;
    return config;
  }
};

TEST_F(RotationTest, ShiftsTheBackupChainAndDropsTheOldest) {
  put(logFile, "current\n");
  put(backup(1), "one\n");
  put(backup(2), "two\n");
  put(backup(3), "three\n");
  ASSERT_TRUE(logger.initialize(rotatingAtOnce(3)));
  logger.info("next");

  EXPECT_EQ(readFile(backup(3)), "two\n");
  EXPECT_EQ(readFile(backup(2)), "one\n");
  EXPECT_EQ(readFile(backup(1)).rfind(std::string("current\n") + testsupport::kTextLineEnd, 0), 0u);
  EXPECT_FALSE(fs::exists(backup(4)));
  EXPECT_EQ(stripTimestamps(fileText()), (Lines{"[INFO] Log file rotated", "[INFO] next"}));
}

TEST_F(RotationTest, RotatedLineIsWrittenWhateverTheLevel) {
  put(logFile, "current\n");
  LoggerConfig config = rotatingAtOnce(3);
  config.level = LogLevel::ERROR;
  ASSERT_TRUE(logger.initialize(config));
  logger.error("next");
  EXPECT_EQ(stripTimestamps(fileText()), (Lines{"[INFO] Log file rotated", "[ERROR] next"}));
}

TEST_F(RotationTest, NoBackupsKeepsOnlyTheLatestRotatedFile) {
  put(logFile, "current\n");
  put(backup(0), "zero\n");
  ASSERT_TRUE(logger.initialize(rotatingAtOnce(0)));
  logger.info("first");
  EXPECT_FALSE(fs::exists(backup(0)));
  EXPECT_EQ(readFile(backup(1)).rfind("current\n", 0), 0u);
  EXPECT_EQ(stripTimestamps(fileText()), (Lines{"[INFO] Log file rotated", "[INFO] first"}));

  // The second rotation replaces .1 instead of leaving the log to grow.
  logger.info("second");
  EXPECT_EQ(stripTimestamps(readFile(backup(1))), (Lines{"[INFO] Log file rotated", "[INFO] first"}));
  EXPECT_EQ(stripTimestamps(fileText()), (Lines{"[INFO] Log file rotated", "[INFO] second"}));
  EXPECT_FALSE(fs::exists(backup(2)));
}

TEST_F(RotationTest, RotatesAtTheLimitNotOneByteBelow) {
  const std::uint32_t kLimit = 1000;
  // What initialize appends: an empty line and its own line (a timestamp is
  // always 23 characters).
  const std::string eol = testsupport::kTextLineEnd;
  const std::string initLines = eol + std::string(23, 't') +
                                " [INFO] Logger initialized with rotation (max size: 1000 bytes, max backups: 5)" + eol;
  const struct {
    std::uint32_t size;
    bool rotates;
  } cases[] = {{kLimit, true}, {kLimit - 1, false}, {kLimit + 1, true}};
  for (const auto& c : cases) {
    silence();  // closes the file: Windows removes no file that is open
    fs::remove(logFile);
    fs::remove(backup(1));
    put(logFile, std::string(c.size - initLines.size() - 1, 'p') + "\n");
    LoggerConfig config = fileOnly();
    config.max_file_size = kLimit;
    ASSERT_TRUE(logger.initialize(config));
    ASSERT_EQ(fs::file_size(logFile), c.size);
    logger.info("probe");
    EXPECT_EQ(fs::exists(backup(1)), c.rotates) << "size " << c.size;
    // The check runs before the line: a file ends up one line past the limit.
    EXPECT_EQ(stripTimestamps(fileText()).back(), "[INFO] probe");
  }
}

TEST_F(RotationTest, ZeroLimitNeverRotates) {
  put(logFile, std::string(100000, 'p') + "\n");
  LoggerConfig config = fileOnly();
  config.max_file_size = 0;
  ASSERT_TRUE(logger.initialize(config));
  for (int n = 0; n < 10; ++n) logger.info("line");
  EXPECT_FALSE(fs::exists(backup(1)));
}

TEST_F(RotationTest, DroppedLineDoesNotRotate) {
  put(logFile, "current\n");
  ASSERT_TRUE(logger.initialize(rotatingAtOnce(3)));
  logger.debug("below the level");
  EXPECT_FALSE(fs::exists(backup(1)));
}

TEST_F(RotationTest, FilePastFourGigabytesStillRotates) {
  // A 32-bit size would wrap to 5 bytes here and never reach the limit.
  put(logFile, "");
  std::error_code error;
  fs::resize_file(logFile, (std::uint64_t{1} << 32) + 5, error);  // sparse: no disk space used
  if (error) GTEST_SKIP() << "cannot make a sparse file here: " << error.message();
  LoggerConfig config = fileOnly();
  config.max_file_size = 1000;
  ASSERT_TRUE(logger.initialize(config));
  logger.info("after the big file");
  EXPECT_TRUE(fs::exists(backup(1)));
  EXPECT_EQ(stripTimestamps(fileText()), (Lines{"[INFO] Log file rotated", "[INFO] after the big file"}));
}

// A backup count near the 32-bit limit would otherwise cost one file-system
// query per number, under the writer lock, on every rotation: the chain is
// bounded, and its low end still shifts as usual.
TEST_F(RotationTest, HugeBackupCountRotatesInBoundedTime) {
  put(logFile, "current\n");
  put(backup(1), "one\n");
  ASSERT_TRUE(logger.initialize(rotatingAtOnce(INT32_MAX)));
  logger.info("next");
  EXPECT_EQ(readFile(backup(2)), "one\n");
  EXPECT_EQ(readFile(backup(1)).rfind("current\n", 0), 0u);
  EXPECT_EQ(stripTimestamps(fileText()), (Lines{"[INFO] Log file rotated", "[INFO] next"}));
}

// Many threads log at once while the file rotates again and again: every
// line lands whole in exactly one file, each thread's lines in the order it
// logged them, and each file was rotated at the first line that took it to
// the limit, however the lines were batched.
TEST_F(RotationTest, LinesFromManyThreadsAcrossRotationsAreWholeAndCountedOnce) {
  constexpr int kThreads = 8;
  constexpr int kLinesEach = 1500;
  constexpr std::uint32_t kLimit = 16 * 1024;
  LoggerConfig config = fileOnly();
  config.max_file_size = kLimit;
  config.max_backup_files = 1000;
  ASSERT_TRUE(logger.initialize(config));

  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t] {
      for (int n = 0; n < kLinesEach; ++n) logger.info("thread " + std::to_string(t) + " line " + std::to_string(n));
    });
  }
  for (std::thread& thread : threads) thread.join();
  silence();

  std::vector<int> seen(kThreads * kLinesEach, 0);
  std::vector<int> lastOfThread(kThreads, -1);
  int backups = 0;
  while (fs::exists(backup(backups + 1))) ++backups;
  EXPECT_GT(backups, 10);
  for (int n = backups; n >= 0; --n) {  // oldest first
    const std::string text = readFile(n == 0 ? logFile : backup(n));
    const Lines lines = testsupport::splitLines(text);
    for (const std::string& line : lines) {
      if (line.empty()) continue;  // the blank line before "Logger initialized"
      ASSERT_TRUE(testsupport::hasTimestamp(line)) << line;
      int t = -1, k = -1;
      if (std::sscanf(line.c_str() + 24, "[INFO] thread %d line %d", &t, &k) == 2) {
        ASSERT_TRUE(t >= 0 && t < kThreads && k >= 0 && k < kLinesEach) << line;
        ++seen[t * kLinesEach + k];
        EXPECT_GT(k, lastOfThread[t]) << "out of order: " << line;
        lastOfThread[t] = k;
      } else {
        ASSERT_TRUE(line.find("[INFO] Log file rotated") != std::string::npos ||
                    line.find("[INFO] Logger initialized") != std::string::npos)
            << line;
      }
    }
    if (n > 0) {
      // At the limit, and past it by less than one line: lines written at
      // once may land in any order, but each was counted in below the limit.
      std::size_t longest = 0;
      for (const std::string& line : lines) {
        if (line.find("[INFO] thread ") != std::string::npos) longest = std::max(longest, line.size());
      }
      longest += std::string(testsupport::kTextLineEnd).size();
      EXPECT_GE(text.size(), kLimit) << backup(n);
      EXPECT_LT(text.size(), kLimit + longest) << backup(n);
    }
  }
  for (std::size_t i = 0; i < seen.size(); ++i) {
    ASSERT_EQ(seen[i], 1) << "thread " << i / kLinesEach << " line " << i % kLinesEach;
  }
}
