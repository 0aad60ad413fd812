// Setting the logger up from the `logging` section of a configuration file.
// The logger sits below the settings, so it reads the file itself, through
// the shared reader of text/ with its own comment rule and value words.
#include <algorithm>
#include <cctype>
#include <fstream>
#include <iostream>
#include <stdexcept>

#include "files/paths.h"
#include "log/logger.h"
#include "platform/fs.h"
#include "text/sectioned_text.h"
#include "text/trim.h"

namespace {

const std::uint32_t kDefaultFileSize = 10485760;

std::string toUpper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

LogLevel parseLogLevel(const std::string& text) {
  const std::string upper = toUpper(text);
  if (upper == "DEBUG") return LogLevel::DEBUG;
  if (upper == "INFO") return LogLevel::INFO;
  if (upper == "WARNING" || upper == "WARN") return LogLevel::WARNING;
  if (upper == "ERROR") return LogLevel::ERROR;
  if (upper == "FATAL") return LogLevel::FATAL;
  return LogLevel::INFO;
}

std::uint32_t parseFileSize(const std::string& text) {
  if (text.empty()) return kDefaultFileSize;
  std::string upper = toUpper(text);
  std::uint32_t multiplier = 1;
  const struct {
    const char* unit;
    std::uint32_t factor;
  } units[] = {{"KB", 1024u}, {"MB", 1048576u}, {"GB", 1073741824u}};
  for (const auto& unit : units) {
    std::string::size_type at = upper.find(unit.unit);
    if (upper.size() >= 2 && at != std::string::npos) {
      upper.resize(at);
      multiplier = unit.factor;
      break;
    }
  }
  unsigned long long number = 0;
  try {
    number = std::stoull(trim(upper));
  } catch (const std::logic_error&) {
    return kDefaultFileSize;
  }
  if (number > UINT32_MAX) return kDefaultFileSize;
  // 32-bit arithmetic on purpose: "4GB" wraps to 0, which turns rotation off.
  return static_cast<std::uint32_t>(number) * multiplier;
}

bool readLoggingConfig(const std::string& path, std::map<std::string, std::string>& values) {
  std::ifstream in;
  // A directory "opens" on POSIX but not on Windows; refuse it everywhere.
  if (!platform::isDirectory(path)) in.open(path);
  if (!in.is_open()) {
    std::cerr << "Failed to open config file: " << path << std::endl;
    return false;
  }
  readLoggingConfig(in, values);
  return true;
}

void readLoggingConfig(std::istream& in, std::map<std::string, std::string>& values) {
  // Unlike the settings loader, the logger cuts a line at any '#'. The two
  // rules differ on purpose and stay so.
  readSectionedText(
      in, CommentRule::FromHash,
      [&values](const std::string& section, const std::string& key, const std::string& value) {
        values[section.empty() ? key : section + "." + key] = value;
      });
}

bool Logger::initializeFromConfigFile(const std::string& path) {
  std::map<std::string, std::string> values;
  if (!readLoggingConfig(path, values)) return false;

  LoggerConfig config;
  // Without a log_file key the usual file is kept; only an explicitly empty
  // value turns file logging off.
  config.log_file = joinPath(getLogDirectory(), "websocket_service.log");
  auto found = [&values](const char* key, std::string& value) {
    auto it = values.find(key);
    if (it == values.end()) return false;
    value = it->second;
    return true;
  };
  std::string value;
  if (found("logging.log_level", value)) config.level = parseLogLevel(value);
  if (found("logging.log_file", value)) {
    // A relative name lives in the logs folder; an absolute one is where the
    // administrator wants the file.
    config.log_file = platform::isAbsolutePath(value) ? value : joinPath(getLogDirectory(), value);
    config.file_output = !value.empty();
  }
  if (found("logging.console_output", value)) config.console_output = value == "true" || value == "1";
  if (found("logging.file_output", value)) config.file_output = value == "true" || value == "1";
  if (found("logging.max_file_size", value)) config.max_file_size = parseFileSize(value);
  if (found("logging.max_backup_files", value)) {
    try {
      config.max_backup_files = std::stoi(value);
    } catch (const std::logic_error&) {
      std::cerr << "Invalid logging.max_backup_files value \"" << value << "\" in " << path
                << ": logger settings unchanged" << std::endl;
      return false;
    }
  }
  if (found("logging.log_format", value)) config.log_format = value;
  return initialize(config);
}
