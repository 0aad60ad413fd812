// Sends the logger's lines to a private file for one test and reads them back.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "log/logger.h"
#include "support/log_lines.h"
#include "support/temp_dir.h"

class LogCapture {
 public:
  LogCapture() {
    LoggerConfig config;
    config.log_file = dir_.file("test.log");
    config.level = LogLevel::DEBUG;
    config.console_output = false;
    Logger::instance().initialize(config);
  }
  ~LogCapture() {
    LoggerConfig quiet;
    quiet.console_output = false;
    Logger::instance().initialize(quiet);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // "[LEVEL] message" for every line logged so far, without the logger's own
  // start line.
  std::vector<std::string> lines() const {
    std::vector<std::string> result;
    for (const std::string& line :
         testsupport::stripTimestamps(testsupport::readFile(dir_.file("test.log")))) {
      if (!line.empty() && line.find("Logger initialized") == std::string::npos) {
        result.push_back(line);
      }
    }
    return result;
  }

  long count(const std::string& line) const {
    std::vector<std::string> all = lines();
    return std::count(all.begin(), all.end(), line);
  }

 private:
  testsupport::TempDir dir_;
};
