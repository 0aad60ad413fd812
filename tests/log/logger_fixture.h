// Every logger test starts and ends with the process-wide logger silenced:
// it is one instance for the whole test program.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "log/logger.h"
#include "support/log_lines.h"
#include "support/temp_dir.h"

class LoggerTest : public ::testing::Test {
 protected:
  void SetUp() override { silence(); }
  void TearDown() override { silence(); }

  static void silence() {
    LoggerConfig quiet;
    quiet.console_output = false;
    quiet.file_output = false;
    Logger::instance().initialize(quiet);
  }

  // File output to `logFile` only, at `level`.
  LoggerConfig fileOnly(LogLevel level = LogLevel::INFO) const {
    LoggerConfig config;
    config.log_file = logFile;
    config.level = level;
    config.console_output = false;
    return config;
  }

  std::string fileText() const { return testsupport::readFile(logFile); }

  Logger& logger = Logger::instance();
  testsupport::TempDir dir;
  std::string logFile = dir.file("service.log");
};
