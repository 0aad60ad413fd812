#include "log/logger.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>

#include "log/log_budget.h"
#include "platform/append_file.h"
#include "platform/fs.h"
#include "platform/local_time.h"
#include "platform/process.h"

namespace {

// Appends "YYYY-MM-DD HH:MM:SS.mmm" in local time.
void appendTimestamp(std::string& out) {
  using namespace std::chrono;
  const std::int64_t ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  // The date and time change once a second; the C library's local time
  // conversion takes a process-wide lock, so each thread keeps its last one.
  thread_local std::int64_t cachedSecond = -1;
  thread_local char secondText[24];
  thread_local std::size_t secondLength = 0;
  if (ms / 1000 != cachedSecond) {
    std::tm local{};
    platform::localTime(static_cast<std::time_t>(ms / 1000), local);
    secondLength = std::strftime(secondText, sizeof(secondText), "%Y-%m-%d %H:%M:%S", &local);
    cachedSecond = ms / 1000;
  }
  char millis[8];
  std::snprintf(millis, sizeof(millis), ".%03d", static_cast<int>(ms % 1000));
  out.append(secondText, secondLength);
  out += millis;
}

const std::int32_t kMaxBackupFiles = 10000;
const std::int64_t kMeasureEveryNs = 1000000000;

std::int64_t steadyNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Text-mode streams wrote every '\n' of a message as the system's line end;
// the file is written in binary, so the logger does it.
void appendMessage(std::string& out, const std::string& message) {
  const char* lineEnd = platform::textLineEnd();
  if (std::strcmp(lineEnd, "\n") == 0 || message.find('\n') == std::string::npos) {
    out += message;
    return;
  }
  for (char c : message) {
    if (c == '\n') {
      out += lineEnd;
    } else {
      out += c;
    }
  }
}

// The layout of every line: "<timestamp> [<LEVEL>] <message>" and the
// system's line end.
std::string formatLine(LogLevel level, const std::string& message) {
  std::string line;
  line.reserve(40 + message.size());
  appendTimestamp(line);
  line += " [";
  line += logLevelName(level);
  line += "] ";
  appendMessage(line, message);
  line += platform::textLineEnd();
  return line;
}

}  // namespace

std::string currentTimestamp() {
  std::string text;
  appendTimestamp(text);
  return text;
}

const char* logLevelName(LogLevel level) {
  switch (level) {
    case LogLevel::DEBUG: return "DEBUG";
    case LogLevel::INFO: return "INFO";
    case LogLevel::WARNING: return "WARNING";
    case LogLevel::ERROR: return "ERROR";
    case LogLevel::FATAL: return "FATAL";
  }
  return "UNKNOWN";
}

Logger& Logger::instance() {
  static Logger* logger = new Logger();
  return *logger;
}

bool Logger::initialize(const std::string& logFile, LogLevel level) {
  LoggerConfig config;
  config.log_file = logFile;
  config.level = level;
  config.console_output = true;
  config.file_output = !logFile.empty();
  return initialize(config);
}

bool Logger::initialize(const LoggerConfig& config) {
  ExclusiveLock lock(outputLock_);
  config_ = config;
  level_.store(config.level);
  // The earlier file is closed in every case, so lines never keep going to
  // a file that is no longer configured.
  platform::closeAppendFile(file_);
  file_ = platform::kNoAppendFile;

  if (config_.file_output && !config_.log_file.empty()) {
    std::string::size_type slash = config_.log_file.find_last_of("/\\");
    if (slash != std::string::npos && slash > 0) {
      std::string parent = config_.log_file.substr(0, slash);
      if (!platform::isDirectory(parent)) platform::makeDirectory(parent);
    }
    file_ = platform::openAppendFile(config_.log_file);
    if (file_ == platform::kNoAppendFile) {
      std::cerr << "Failed to open log file: " << config_.log_file << std::endl;
      config_.file_output = false;
      return false;
    }
    const std::string opening =
        platform::textLineEnd() +
        formatLine(LogLevel::INFO, "Logger initialized with rotation (max size: " +
                                       std::to_string(config_.max_file_size) + " bytes, max backups: " +
                                       std::to_string(config_.max_backup_files) + ")");
    platform::appendToFile(file_, opening.data(), opening.size());
    measureFile();
  }

  if (config_.console_output) {
    const std::string line = formatLine(LogLevel::INFO, "Logger initialized");
    platform::writeStandardOutput(line.data(), line.size());
  }
  return true;
}

void Logger::log(LogLevel level, const std::string& message) {
  if (!enabled(level)) return;
  // Formatted outside any lock.
  const std::string line = formatLine(level, message);
  LogAccount* account = currentLogAccount();
  if (account != nullptr && !admitClientLine(*account, line.size())) return;
  write(line);
}

bool Logger::admitClientLine(LogAccount& account, std::size_t bytes) {
  std::string report;
  const bool admitted = account.budget().admit(account, bytes, LogClock::now(), report);
  if (!report.empty()) write(formatLine(LogLevel::WARNING, report));
  return admitted;
}

void Logger::write(const std::string& line) {
  // A pipe takes a write whole only up to a few KiB: a longer line is
  // written with the output held alone, so nothing can come between.
  if (line.size() > platform::wholeWriteBytes() || !writeShared(line)) writeAlone(line);
}

void Logger::flush() { ExclusiveLock lock(outputLock_); }

bool Logger::writeShared(const std::string& line) {
  SharedLock lock(outputLock_);
  const bool toFile = fileOpen();
  if (toFile && !reserveFileBytes(line.size())) return false;
  writeConsole(line);
  if (toFile) platform::appendToFile(file_, line.data(), line.size());
  return true;
}

void Logger::writeAlone(const std::string& line) {
  ExclusiveLock lock(outputLock_);
  if (fileOpen() && config_.max_file_size != 0) {
    // No one else writes now, so every line counted so far is in the file.
    measureFile();
    if (fileBytes_.load() >= config_.max_file_size) rotateLogFile();
  }
  writeConsole(line);
  if (!fileOpen()) return;
  platform::appendToFile(file_, line.data(), line.size());
  fileBytes_.fetch_add(line.size());
}

void Logger::writeConsole(const std::string& line) {
  if (!config_.console_output) return;
  const std::size_t endLength = std::strlen(platform::textLineEnd());
  platform::debuggerOutput(line.data(), line.size() - endLength);
  platform::writeStandardOutput(line.data(), line.size());
}

bool Logger::reserveFileBytes(std::size_t length) {
  if (config_.max_file_size == 0) return true;
  // Once a second, the one thread that moves the deadline measures the file.
  std::int64_t due = nextMeasure_.load();
  const std::int64_t now = steadyNanoseconds();
  if (now >= due && nextMeasure_.compare_exchange_strong(due, now + kMeasureEveryNs)) return false;
  return fileBytes_.fetch_add(length) < config_.max_file_size;
}

// Takes the size of the file at the configured path, as the system sees it
// now. Saturates rather than wraps: a file past 4 GiB is past any limit.
void Logger::measureFile() {
  std::uint64_t size = 0;
  if (config_.log_file.empty() || !platform::fileSize(config_.log_file, size)) size = 0;
  fileBytes_.store(std::min<std::uint64_t>(size, UINT32_MAX));
  nextMeasure_.store(steadyNanoseconds() + kMeasureEveryNs);
}

std::string Logger::backupFileName(std::int32_t n) const { return config_.log_file + "." + std::to_string(n); }

bool Logger::rotateLogFile() {
  if (!config_.file_output || config_.log_file.empty()) return false;
  platform::closeAppendFile(file_);
  file_ = platform::kNoAppendFile;

  // A huge backup count would cost one file-system query per number on
  // every rotation, with the output held alone; no one keeps more than this.
  const std::int32_t count = std::min(config_.max_backup_files, kMaxBackupFiles);
  if (platform::pathExists(backupFileName(count))) platform::deleteFile(backupFileName(count));
  // With no backups to keep, ".1" is still where the log goes; without
  // clearing it the move below would fail from the second rotation on and
  // the log would grow without bound, one "rotated" line per line.
  if (count < 1 && platform::pathExists(backupFileName(1))) platform::deleteFile(backupFileName(1));
  for (std::int32_t n = count - 1; n >= 1; --n) {
    if (platform::pathExists(backupFileName(n))) platform::renameFile(backupFileName(n), backupFileName(n + 1));
  }
  platform::renameFile(config_.log_file, backupFileName(1));

  file_ = platform::openAppendFile(config_.log_file);
  if (file_ == platform::kNoAppendFile) {
    std::cerr << "Failed to create new log file after rotation: " << config_.log_file << std::endl;
    return false;
  }
  const std::string rotated = formatLine(LogLevel::INFO, "Log file rotated");
  platform::appendToFile(file_, rotated.data(), rotated.size());
  measureFile();
  return true;
}
