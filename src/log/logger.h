// The process-wide logger: five levels, one fixed line layout, console and
// file output, size-based rotation through numbered backups.
//
// A line logged on a client's thread is first charged to that client's log
// budget (log_budget.h) and left out when the budget is spent.
//
// Each line is written by the thread that logs it, beside the others: one
// system write to the console and one to the file, which the system
// appends whole. So a line reaches the system (written, not synced) before
// its log() returns and a reply never overtakes the lines of its request,
// while threads do not queue behind each other's writes. Only replacing,
// rotating or measuring the file, and a line too long to be written whole
// beside others, hold the output alone.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>

#include "platform/append_file.h"
#include "sync/shared_mutex.h"

class LogAccount;

enum class LogLevel : std::int32_t { DEBUG = 0, INFO = 1, WARNING = 2, ERROR = 3, FATAL = 4 };

struct LoggerConfig {
  std::string log_file;  // empty: no file
  LogLevel level = LogLevel::INFO;
  bool console_output = true;
  bool file_output = true;
  std::uint32_t max_file_size = 10485760;  // 0: never rotate
  std::int32_t max_backup_files = 5;
  // Kept with the settings; every line has the fixed layout regardless.
  std::string log_format = "%Y-%m-%d %H:%M:%S.%f [%level] %message";
};

class Logger {
 public:
  // Created on first use, never destroyed: threads still running at process
  // exit may log to the end.
  static Logger& instance();

  bool initialize(const LoggerConfig& config) EXCLUDES(outputLock_);
  // Console on, file on when `logFile` is not empty, default size limits.
  bool initialize(const std::string& logFile, LogLevel level);
  // Reads the `logging` section of a configuration file. False (logger
  // unchanged, reason on standard error) when the file cannot be read or a
  // value cannot be converted.
  bool initializeFromConfigFile(const std::string& path);

  // Whether a line at `level` would be written: callers on a per-message
  // path ask first, so a dropped line never costs its text.
  bool enabled(LogLevel level) const { return level >= level_.load(std::memory_order_relaxed); }

  void log(LogLevel level, const std::string& message) EXCLUDES(outputLock_);
  // Returns once the lines other threads are writing at the call are
  // written: for the end of the process.
  void flush() EXCLUDES(outputLock_);
  void debug(const std::string& message) { log(LogLevel::DEBUG, message); }
  void info(const std::string& message) { log(LogLevel::INFO, message); }
  void warning(const std::string& message) { log(LogLevel::WARNING, message); }
  void error(const std::string& message) { log(LogLevel::ERROR, message); }
  void fatal(const std::string& message) { log(LogLevel::FATAL, message); }

  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

 private:
  Logger() = default;

  // Charges a line of a client's thread to its budget; false when it is
  // left out. Writes the budget's report when one is due.
  bool admitClientLine(LogAccount& account, std::size_t bytes);
  void write(const std::string& line) EXCLUDES(outputLock_);
  // Writes the line sharing the output with other threads. False, having
  // written nothing, when the file must first be measured or rotated.
  bool writeShared(const std::string& line) EXCLUDES(outputLock_);
  // Writes the line holding the output alone, after measuring the file and
  // rotating it if it has reached its limit.
  void writeAlone(const std::string& line) EXCLUDES(outputLock_);
  void writeConsole(const std::string& line) REQUIRES_SHARED(outputLock_);
  // Counts the line's bytes into the file; false when the file has reached
  // its limit or is due to be measured again.
  bool reserveFileBytes(std::size_t length) REQUIRES_SHARED(outputLock_);
  bool fileOpen() const REQUIRES_SHARED(outputLock_) { return file_ != platform::kNoAppendFile; }
  void measureFile() REQUIRES(outputLock_);
  bool rotateLogFile() REQUIRES(outputLock_);
  std::string backupFileName(std::int32_t n) const REQUIRES_SHARED(outputLock_);

  // A copy of config_.level readable without the lock, so that dropped
  // lines cost nothing. Written only while the output is held alone.
  std::atomic<LogLevel> level_{LogLevel::INFO};

  // outputLock_ is shared by the writes of every line and held alone to
  // change the settings, open, rotate or measure the file. Nothing done
  // under it calls log().
  SharedMutex outputLock_;
  LoggerConfig config_ GUARDED_BY(outputLock_);
  // Open only while file output is on.
  platform::AppendFile file_ GUARDED_BY(outputLock_) = platform::kNoAppendFile;
  // The file's size as last measured plus every line counted into it since,
  // so a line costs no file-system query. A thread counts its line before
  // writing it and writes it only if the count was below the limit, so the
  // file goes past the limit by less than one line. Another process may
  // append to the same file (a second start, a --stop), so the file is
  // measured again at least once a second, and before any rotation.
  std::atomic<std::uint64_t> fileBytes_{0};
  std::atomic<std::int64_t> nextMeasure_{0};  // steady clock, nanoseconds
};

// "YYYY-MM-DD HH:MM:SS.mmm" in local time, always 23 characters.
std::string currentTimestamp();
// "DEBUG" ... "FATAL", "UNKNOWN" for any other value.
const char* logLevelName(LogLevel level);
// Case-insensitive; "WARN" is WARNING; anything unknown is INFO.
LogLevel parseLogLevel(const std::string& text);
// "10MB", "512 kb", "2048"...; bad text gives 10485760. Computed in 32 bits,
// so "4GB" wraps to 0 (rotation off).
std::uint32_t parseFileSize(const std::string& text);
// The logger's own reader of a sectioned key = value file into
// "section.key" -> value ('#' starts a comment anywhere in a line). False,
// with a line on standard error, when the file cannot be opened.
bool readLoggingConfig(const std::string& path, std::map<std::string, std::string>& values);
// The same reader on any stream.
void readLoggingConfig(std::istream& in, std::map<std::string, std::string>& values);
