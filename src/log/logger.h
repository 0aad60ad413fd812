// The process-wide logger: five levels, one fixed line layout, console and
// file output, size-based rotation through numbered backups.
//
// Lines logged at the same moment by many threads are written together: a
// thread that finds no one writing writes its line itself; a thread that
// finds a writer at work leaves its line to it and waits, and the writer
// writes every line that came meanwhile, with one write per output, before
// it lets go. Either way a line reaches the system (written, not synced)
// before its log() returns, so a reply never overtakes the lines of its
// request.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sync/mutex.h"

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

  bool initialize(const LoggerConfig& config) EXCLUDES(writerMutex_);
  // Console on, file on when `logFile` is not empty, default size limits.
  bool initialize(const std::string& logFile, LogLevel level);
  // Reads the `logging` section of a configuration file. False (logger
  // unchanged, reason on standard error) when the file cannot be read or a
  // value cannot be converted.
  bool initializeFromConfigFile(const std::string& path);

  // Whether a line at `level` would be written: callers on a per-message
  // path ask first, so a dropped line never costs its text.
  bool enabled(LogLevel level) const { return level >= level_.load(std::memory_order_relaxed); }

  void log(LogLevel level, const std::string& message) EXCLUDES(queueMutex_, writerMutex_);
  // Returns once every line logged before the call is written: for the end
  // of the process, when another thread may still be writing.
  void flush() EXCLUDES(queueMutex_);
  void debug(const std::string& message) { log(LogLevel::DEBUG, message); }
  void info(const std::string& message) { log(LogLevel::INFO, message); }
  void warning(const std::string& message) { log(LogLevel::WARNING, message); }
  void error(const std::string& message) { log(LogLevel::ERROR, message); }
  void fatal(const std::string& message) { log(LogLevel::FATAL, message); }

  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

 private:
  Logger() = default;

  // Lines waiting to be written, end to end, each with its '\n'.
  struct LineBatch {
    std::string text;
    std::vector<std::size_t> ends;  // where each line ends in `text`, past its '\n'
    void add(const std::string& line);
    void swap(LineBatch& other);
    void clear();
    bool empty() const { return ends.empty(); }
  };

  // Writes the batch to the console and the file, rotating between two
  // lines where the file has reached its limit.
  void writeLines(const LineBatch& batch) EXCLUDES(writerMutex_);
  void writeToFile(const char* text, std::size_t length) REQUIRES(writerMutex_);
  // Whether the file may have reached its limit: by this process's count,
  // or because it has not been measured for a second.
  bool sizeCheckDue() const REQUIRES(writerMutex_);
  void measureFile() REQUIRES(writerMutex_);
  bool rotateLogFile() REQUIRES(writerMutex_);
  std::string backupFileName(std::int32_t n) const REQUIRES(writerMutex_);

  // A copy of config_.level readable without the lock, so that dropped
  // lines cost nothing. Written only under writerMutex_.
  std::atomic<LogLevel> level_{LogLevel::INFO};

  // queueMutex_ guards the lines waiting to be written and who writes them.
  // It is never held while writing, nor together with writerMutex_.
  Mutex queueMutex_;
  CondVar writerIdle_{queueMutex_};  // signalled when written_ grows or writing_ falls
  LineBatch queue_ GUARDED_BY(queueMutex_);
  std::uint64_t queued_ GUARDED_BY(queueMutex_) = 0;   // lines ever queued
  std::uint64_t written_ GUARDED_BY(queueMutex_) = 0;  // of those, lines written
  bool writing_ GUARDED_BY(queueMutex_) = false;  // a thread writes what is queued

  // writerMutex_ guards everything below: settings, stream, console and
  // file writes, rotation. Nothing done under it calls log().
  Mutex writerMutex_;
  LoggerConfig config_ GUARDED_BY(writerMutex_);
  std::unique_ptr<std::ofstream> stream_ GUARDED_BY(writerMutex_);
  // The file's size as last measured plus what this process wrote since,
  // so a line costs no file-system query. Another process may append to
  // the same file (a second start, a --stop), so the file is measured again
  // at least once a second, and before any rotation.
  std::uint64_t fileBytes_ GUARDED_BY(writerMutex_) = 0;
  std::chrono::steady_clock::time_point nextMeasure_ GUARDED_BY(writerMutex_);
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
