// A configuration file, read by both of its readers: the settings loader
// (then validated) and the logger's own reader of the `logging` section.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>

#include "fuzz_support.h"
#include "config/service_config.h"
#include "log/logger.h"

namespace {

using fuzz::check;

// Values and keys come out trimmed and on one line.
bool isTrimmedLine(const std::string& text) {
  const char* blanks = " \t\r\n";
  if (text.find('\n') != std::string::npos) return false;
  return text.empty() ||
         (text.find_first_of(blanks) != 0 && text.find_last_of(blanks) != text.size() - 1);
}

// What validateConfig promises the rest of the system.
void checkSettings(const ServiceConfig& config) {
  check(config.port >= 1 && config.port <= 65535);
  check(config.max_connections >= 1);
  check(config.connection_timeout >= 1);
  check(config.max_frame_size >= 1024);
  check(config.ping_interval >= 0);
  check(config.pong_timeout >= 1);
  check(config.worker_threads >= 1);
  check(config.buffer_size >= 1024);
  check(config.max_backup_files >= 0);
  for (const std::string* text :
       {&config.pid_file, &config.host, &config.log_level, &config.log_file, &config.max_file_size,
        &config.log_format, &config.ssl_cert_file, &config.ssl_key_file, &config.allowed_origins,
        &config.allowed_hosts})
    check(isTrimmedLine(*text));
  // An empty log_file keeps the default rather than naming no file.
  check(!config.log_file.empty());
}

ServiceConfig g_defaults;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::silenceLogger();
  // Once: finding the log folder costs system calls.
  setDefaults(g_defaults);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  ServiceConfig config = g_defaults;
  std::istringstream settings(text);
  check(parseConfigStream(config, settings));
  validateConfig(config);
  checkSettings(config);

  std::map<std::string, std::string> values;
  std::istringstream logging(text);
  readLoggingConfig(logging, values);
  for (const auto& entry : values) {
    check(entry.first.find('#') == std::string::npos &&
          entry.second.find('#') == std::string::npos);
    check(isTrimmedLine(entry.second));
    parseLogLevel(entry.second);
    parseFileSize(entry.second);
  }
  return 0;
}
