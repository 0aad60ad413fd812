// Every setting of the service, with defaults, and the loader that fills it.
// The file's lines are read by text/sectioned_text.h; what the values mean
// (the boolean words, numbers, ranges) is decided here.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

struct ServiceConfig {
  std::string configFile;  // set by ServiceManager::initialize, not a file key
  std::string pid_file;
  std::string host = "0.0.0.0";
  std::int32_t port = 17798;
  std::int32_t max_connections = 0;
  // 0: half of max_connections.
  std::int32_t max_connections_per_origin = 0;
  std::int32_t connection_timeout = 0;
  std::string log_level;
  std::string log_file;
  bool console_output = false;
  bool file_output = false;
  std::string max_file_size;
  std::int32_t max_backup_files = 0;
  std::string log_format;
  bool daemon = false;
  std::int32_t max_frame_size = 0;
  // Bytes all clients together may keep waiting (unsent replies, unfinished
  // messages); at least four of the largest frames.
  std::int32_t max_buffered_bytes = 0;
  std::int32_t ping_interval = 0;
  std::int32_t pong_timeout = 0;
  bool compression = false;
  bool ssl_enabled = false;
  std::string ssl_cert_file;
  std::string ssl_key_file;
  std::string allowed_origins;
  std::string allowed_hosts;
  std::int32_t worker_threads = 0;
  std::int32_t buffer_size = 0;
  bool keep_alive = false;
  std::int32_t keep_alive_time = 0;
  std::int32_t keep_alive_interval = 0;
  std::int32_t keep_alive_probes = 0;
  bool module_device = false;
  bool module_idcard = false;
  bool module_cpu_contact = false;
  bool module_cpu_contactless = false;
  bool module_magnetic = false;
  bool module_m1card = false;
  bool module_ic4442 = false;
  bool module_iso15693 = false;
  bool module_other = false;
};

void setDefaults(ServiceConfig& config);
// False only when the file cannot be opened.
bool parseConfigFile(ServiceConfig& config, const std::string& path);
// The same reader on any stream: "[section]" and "key = value" lines; a
// line whose first non-blank is '#' is a comment. Always true.
bool parseConfigStream(ServiceConfig& config, std::istream& in);
void validateConfig(ServiceConfig& config);
// defaults, file (when the path is set and exists), validation; always true.
bool loadServiceConfig(ServiceConfig& config);

// "true", "yes", "1", "on" in any case; anything else is false.
bool parseBool(const std::string& text);
// The leading number of `text`, or `previous` when there is none.
std::int32_t parseInt(const std::string& text, std::int32_t previous);
