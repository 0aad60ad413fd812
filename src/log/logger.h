// The process-wide logger: five levels, one fixed line layout, console and
// file output, size-based rotation through numbered backups.
#pragma once

#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>

enum class LogLevel : std::int32_t { DEBUG = 0, INFO = 1, WARNING = 2, ERROR = 3, FATAL = 4 };

struct LoggerConfig {
  std::string log_file;
  LogLevel level = LogLevel::INFO;
  bool console_output = true;
  bool file_output = true;
  std::uint32_t max_file_size = 10485760;
  std::int32_t max_backup_files = 5;
  std::string log_format = "%Y-%m-%d %H:%M:%S.%f [%level] %message";
};

class Logger {
 public:
  static Logger& instance();

  bool initialize(const LoggerConfig& config);
  bool initialize(const std::string& logFile, LogLevel level);
  // Reads the `logging` section of a configuration file. False (logger
  // unchanged) when the file cannot be read or a value cannot be converted.
  bool initializeFromConfigFile(const std::string& path);

  void log(LogLevel level, const std::string& message);
  void debug(const std::string& message) { log(LogLevel::DEBUG, message); }
  void info(const std::string& message) { log(LogLevel::INFO, message); }
  void warning(const std::string& message) { log(LogLevel::WARNING, message); }
  void error(const std::string& message) { log(LogLevel::ERROR, message); }
  void fatal(const std::string& message) { log(LogLevel::FATAL, message); }

  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

 private:
  Logger() = default;

  bool rotateLogFile();  // requires writerMutex_
  std::string backupFileName(int n) const;

  // writerMutex_ guards everything below: settings, stream, console and
  // file writes, rotation. Nothing done under it calls log().
  std::mutex writerMutex_;
  LoggerConfig config_;
  std::unique_ptr<std::ofstream> stream_;
};

// "YYYY-MM-DD HH:MM:SS.mmm" in local time, always 23 characters.
std::string currentTimestamp();
const char* logLevelName(LogLevel level);
LogLevel parseLogLevel(const std::string& text);
std::uint32_t parseFileSize(const std::string& text);
// The logger's own reader of a sectioned key = value file into
// "section.key" -> value. False when the file cannot be opened.
bool readLoggingConfig(const std::string& path, std::map<std::string, std::string>& values);
