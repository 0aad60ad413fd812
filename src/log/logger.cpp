#include "log/logger.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>

#include "platform/fs.h"
#include "platform/local_time.h"
#include "platform/process.h"

namespace {
const std::int32_t kMaxBackupFiles = 10000;
}  // namespace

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
  MutexLock lock(writerMutex_);
  config_ = config;
  level_.store(config.level);
  // The earlier file is closed in every case, so lines never keep going to
  // a file that is no longer configured.
  stream_.reset();

  if (config_.file_output && !config_.log_file.empty()) {
    std::string::size_type slash = config_.log_file.find_last_of("/\\");
    if (slash != std::string::npos && slash > 0) {
      std::string parent = config_.log_file.substr(0, slash);
      if (!platform::isDirectory(parent)) platform::makeDirectory(parent);
    }
    stream_.reset(new std::ofstream(config_.log_file, std::ios::out | std::ios::app));
    if (!stream_->is_open()) {
      std::cerr << "Failed to open log file: " << config_.log_file << std::endl;
      config_.file_output = false;
      return false;
    }
    *stream_ << "\n"
             << currentTimestamp() << " [INFO] Logger initialized with rotation (max size: "
             << config_.max_file_size << " bytes, max backups: " << config_.max_backup_files << ")\n";
    stream_->flush();
    measureFile();
  }

  if (config_.console_output) {
    std::cout << currentTimestamp() << " [INFO] Logger initialized\n";
    std::cout.flush();
  }
  return true;
}

void Logger::log(LogLevel level, const std::string& message) {
  if (!enabled(level)) return;

  // Formatted outside any lock; the queue takes a copy, so the memory of a
  // line never passes between threads (the thread frees what it took).
  std::string line;
  line.reserve(32 + message.size());
  appendTimestamp(line);
  line += " [";
  line += logLevelName(level);
  line += "] ";
  line += message;

  queueMutex_.lock();
  queue_.add(line);
  const std::uint64_t mine = ++queued_;
  if (writing_) {
    // The thread at work writes this line in its next round; it is out
    // before this call returns, so a reply never overtakes its lines.
    while (written_ < mine) writerIdle_.wait();
    queueMutex_.unlock();
    return;
  }
  writing_ = true;
  LineBatch batch;
  while (!queue_.empty()) {
    batch.clear();
    batch.swap(queue_);
    const std::uint64_t through = queued_;
    queueMutex_.unlock();
    try {
      writeLines(batch);
    } catch (...) {
      // A writer that failed must not leave the role taken for ever.
      queueMutex_.lock();
      writing_ = false;
      written_ = queued_;  // no one waits for lines that will not come
      writerIdle_.signalAll();
      queueMutex_.unlock();
      throw;
    }
    queueMutex_.lock();
    written_ = through;
    writerIdle_.signalAll();
  }
  writing_ = false;
  writerIdle_.signalAll();
  queueMutex_.unlock();
}

void Logger::flush() {
  MutexLock lock(queueMutex_);
  while (writing_) writerIdle_.wait();
}

void Logger::LineBatch::add(const std::string& line) {
  text += line;
  text += '\n';
  ends.push_back(text.size());
}

void Logger::LineBatch::swap(LineBatch& other) {
  text.swap(other.text);
  ends.swap(other.ends);
}

void Logger::LineBatch::clear() {
  text.clear();
  ends.clear();
}

void Logger::writeLines(const LineBatch& batch) {
  MutexLock lock(writerMutex_);
  if (config_.console_output) {
    std::size_t start = 0;
    for (std::size_t end : batch.ends) {
      platform::debuggerOutput(batch.text.data() + start, end - 1 - start);
      start = end;
    }
    std::cout.write(batch.text.data(), static_cast<std::streamsize>(batch.text.size()));
    std::cout.flush();
  }
  if (!config_.file_output || !stream_ || !stream_->is_open()) return;
  // Written in runs between the points where the file reaches its limit.
  std::size_t runStart = 0;
  std::size_t lineStart = 0;
  for (std::size_t end : batch.ends) {
    if (sizeCheckDue()) {
      // The file must hold every byte counted before it is measured.
      writeToFile(batch.text.data() + runStart, lineStart - runStart);
      runStart = lineStart;
      measureFile();
      if (fileBytes_ >= config_.max_file_size) rotateLogFile();
    }
    // One more byte on systems whose text files end lines with "\r\n".
    fileBytes_ += end - lineStart - 1 + static_cast<std::uint64_t>(platform::textLineEndBytes());
    lineStart = end;
  }
  writeToFile(batch.text.data() + runStart, batch.text.size() - runStart);
}

void Logger::writeToFile(const char* text, std::size_t length) {
  if (length == 0 || !stream_ || !stream_->is_open()) return;
  stream_->write(text, static_cast<std::streamsize>(length));
  stream_->flush();
}

bool Logger::sizeCheckDue() const {
  if (config_.max_file_size == 0) return false;
  return fileBytes_ >= config_.max_file_size || std::chrono::steady_clock::now() >= nextMeasure_;
}

// Takes the size of the file at the configured path, as the system sees it
// now. Saturates rather than wraps: a file past 4 GiB is past any limit.
void Logger::measureFile() {
  std::uint64_t size = 0;
  if (config_.log_file.empty() || !platform::fileSize(config_.log_file, size)) size = 0;
  fileBytes_ = std::min<std::uint64_t>(size, UINT32_MAX);
  nextMeasure_ = std::chrono::steady_clock::now() + std::chrono::seconds(1);
}

std::string Logger::backupFileName(std::int32_t n) const { return config_.log_file + "." + std::to_string(n); }

bool Logger::rotateLogFile() {
  if (!config_.file_output || config_.log_file.empty()) return false;
  if (stream_) stream_->close();

  // A huge backup count would cost one file-system query per number on
  // every rotation, with the writer lock held; no one keeps more than this.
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

  stream_.reset(new std::ofstream(config_.log_file, std::ios::out | std::ios::app));
  if (!stream_->is_open()) {
    std::cerr << "Failed to create new log file after rotation: " << config_.log_file << std::endl;
    return false;
  }
  *stream_ << currentTimestamp() << " [INFO] Log file rotated\n";
  stream_->flush();
  measureFile();
  return true;
}
