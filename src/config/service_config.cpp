// Every setting of the service: defaults, the file reader and validation.
#include "config/service_config.h"

#include <cstdint>
#include <fstream>
#include <istream>

#include "files/paths.h"
#include "log/logger.h"
#include "platform/fs.h"
#include "text/sectioned_text.h"

namespace {

// Chooses which member pointer of a Setting is used and how the value text is parsed.
enum class Kind { Text, Int, Bool };

// One configuration key and the field it fills. Exactly one member pointer
// is set, the one of `kind`.
struct Setting {
  // Matched case-sensitively against the section and key of each file line, so "Port" under the
  // server section sets nothing.
  const char* section;
  const char* key;
  Kind kind;
  // Member pointers into ServiceConfig; applySetting dereferences only the one its kind names, so
  // the two null ones are never touched.
  std::string ServiceConfig::*text;
  std::int32_t ServiceConfig::*number;
  bool ServiceConfig::*flag;
};

// These builders keep each table entry to one line and leave the unused pointers null.
constexpr Setting text(const char* section, const char* key, std::string ServiceConfig::*field) {
  return {section, key, Kind::Text, field, nullptr, nullptr};
}
constexpr Setting number(const char* section, const char* key, std::int32_t ServiceConfig::*field) {
  return {section, key, Kind::Int, nullptr, field, nullptr};
}
constexpr Setting flag(const char* section, const char* key, bool ServiceConfig::*field) {
  return {section, key, Kind::Bool, nullptr, nullptr, field};
}

// Lookup table from section and key to field; a key not listed here is ignored without a message.
const Setting kSettings[] = {
    text("service", "pid_file", &ServiceConfig::pid_file),
    text("server", "host", &ServiceConfig::host),
    number("server", "port", &ServiceConfig::port),
    number("server", "max_connections", &ServiceConfig::max_connections),
    number("server", "max_connections_per_origin", &ServiceConfig::max_connections_per_origin),
    number("server", "connection_timeout", &ServiceConfig::connection_timeout),
    text("logging", "log_level", &ServiceConfig::log_level),
    text("logging", "log_file", &ServiceConfig::log_file),
    flag("logging", "console_output", &ServiceConfig::console_output),
    flag("logging", "file_output", &ServiceConfig::file_output),
    text("logging", "max_file_size", &ServiceConfig::max_file_size),
    number("logging", "max_backup_files", &ServiceConfig::max_backup_files),
    text("logging", "log_format", &ServiceConfig::log_format),
    flag("service", "daemon", &ServiceConfig::daemon),
    number("websocket", "max_frame_size", &ServiceConfig::max_frame_size),
    number("websocket", "max_buffered_bytes", &ServiceConfig::max_buffered_bytes),
    number("websocket", "ping_interval", &ServiceConfig::ping_interval),
    number("websocket", "pong_timeout", &ServiceConfig::pong_timeout),
    flag("websocket", "compression", &ServiceConfig::compression),
    flag("security", "ssl_enabled", &ServiceConfig::ssl_enabled),
    text("security", "ssl_cert_file", &ServiceConfig::ssl_cert_file),
    text("security", "ssl_key_file", &ServiceConfig::ssl_key_file),
    text("security", "allowed_origins", &ServiceConfig::allowed_origins),
    text("security", "allowed_hosts", &ServiceConfig::allowed_hosts),
    number("performance", "worker_threads", &ServiceConfig::worker_threads),
    number("performance", "buffer_size", &ServiceConfig::buffer_size),
    flag("performance", "keep_alive", &ServiceConfig::keep_alive),
    number("performance", "keep_alive_time", &ServiceConfig::keep_alive_time),
    number("performance", "keep_alive_interval", &ServiceConfig::keep_alive_interval),
    number("performance", "keep_alive_probes", &ServiceConfig::keep_alive_probes),
    flag("modules", "device", &ServiceConfig::module_device),
    flag("modules", "idcard", &ServiceConfig::module_idcard),
    flag("modules", "cpu-contact", &ServiceConfig::module_cpu_contact),
    flag("modules", "cpu-contactless", &ServiceConfig::module_cpu_contactless),
    flag("modules", "magnetic", &ServiceConfig::module_magnetic),
    flag("modules", "m1card", &ServiceConfig::module_m1card),
    flag("modules", "ic4442", &ServiceConfig::module_ic4442),
    flag("modules", "iso15693", &ServiceConfig::module_iso15693),
    flag("modules", "other", &ServiceConfig::module_other),
};

// A range check of validateConfig: values outside [minimum, maximum] are
// replaced by the default, with "<label><value>, using default <default>".
struct RangeCheck {
  // Prefix of the warning; the offending value and the fallback are appended to it.
  const char* label;
  std::int32_t ServiceConfig::*field;
  std::int32_t minimum;
  std::int32_t maximum;
  // Value written back when the field is out of range; each fallback matches the default that
  // setDefaults gives.
  std::int32_t fallback;
};

// Checks using this bound test only the minimum, since no int32 exceeds it.
const std::int32_t kNoMaximum = INT32_MAX;

// For example, a port of 70000 fails the range 1 to 65535 and becomes 17798, while a
// max_connections_per_origin of 0 passes.
const RangeCheck kRangeChecks[] = {
    {"Invalid port number: ", &ServiceConfig::port, 1, 65535, 17798},
    {"Invalid max_connections: ", &ServiceConfig::max_connections, 1, kNoMaximum, 1000},
    {"Invalid max_connections_per_origin: ", &ServiceConfig::max_connections_per_origin, 0,
     kNoMaximum, 0},
    {"Invalid connection_timeout: ", &ServiceConfig::connection_timeout, 1, kNoMaximum, 300},
    {"Invalid max_frame_size: ", &ServiceConfig::max_frame_size, 1024, kNoMaximum, 65536},
    {"Invalid max_buffered_bytes: ", &ServiceConfig::max_buffered_bytes, 65536, kNoMaximum,
     67108864},
    {"Invalid ping_interval: ", &ServiceConfig::ping_interval, 0, kNoMaximum, 30},
    {"Invalid pong_timeout: ", &ServiceConfig::pong_timeout, 1, kNoMaximum, 10},
    {"Invalid worker_threads: ", &ServiceConfig::worker_threads, 1, kNoMaximum, 4},
    {"Invalid buffer_size: ", &ServiceConfig::buffer_size, 1024, kNoMaximum, 8192},
    {"Invalid max_backup_files: ", &ServiceConfig::max_backup_files, 0, kNoMaximum, 5},
};

void applySetting(ServiceConfig& config, const std::string& section, const std::string& key,
                  const std::string& value) {
  for (const Setting& setting : kSettings) {
    // Scans the table; the first entry matching both section and key is applied, and the function
    // returns.
    if (section != setting.section || key != setting.key) continue;
    switch (setting.kind) {
      case Kind::Text:
        // An empty log_file keeps the default rather than naming no file.
        if (setting.text == &ServiceConfig::log_file && value.empty()) return;
        config.*setting.text = value;
        return;
      case Kind::Int:
        // Each line is applied as it is read, so a key repeated in the file is applied once per
        // line, the later line last.
        config.*setting.number = parseInt(value, config.*setting.number);
        return;
      case Kind::Bool:
        config.*setting.flag = parseBool(value);
        return;
    }
  }
}

}  // namespace

// Also the baseline for the range fallbacks. It runs before any file line, so keys the file omits
// keep these values.
void setDefaults(ServiceConfig& config) {
  config.pid_file = "websocket_service.pid";
  config.host = "0.0.0.0";
  config.port = 17798;
  config.max_connections = 1000;
  config.max_connections_per_origin = 0;
  config.connection_timeout = 300;
  config.log_level = "INFO";
  // The log path depends on getLogDirectory, so it is computed here rather than held as a
  // constant.
  config.log_file = joinPath(getLogDirectory(), "websocket_service.log");
  config.console_output = true;
  config.file_output = true;
  config.max_file_size = "10MB";
  config.max_backup_files = 5;
  config.log_format = "%Y-%m-%d %H:%M:%S.%f [%level] %message";
  config.daemon = true;
  config.max_frame_size = 65536;
  config.max_buffered_bytes = 67108864;
  config.ping_interval = 30;
  config.pong_timeout = 10;
  config.compression = false;
  config.ssl_enabled = false;
  config.ssl_cert_file = "";
  config.ssl_key_file = "";
  config.allowed_origins = "*";
  config.allowed_hosts = "";
  config.worker_threads = 4;
  config.buffer_size = 8192;
  config.keep_alive = true;
  config.keep_alive_time = 7200;
  config.keep_alive_interval = 75;
  config.keep_alive_probes = 9;
  config.module_device = true;
  config.module_idcard = true;
  config.module_cpu_contact = false;
  config.module_cpu_contactless = false;
  config.module_magnetic = false;
  config.module_m1card = false;
  config.module_ic4442 = false;
  config.module_iso15693 = false;
  config.module_other = false;
}

bool parseConfigFile(ServiceConfig& config, const std::string& path) {
  std::ifstream in;
  // A directory "opens" on POSIX but not on Windows; refuse it everywhere.
  if (!platform::isDirectory(path)) in.open(path);
  // Logged as an error here, while the caller adds a warning and keeps the defaults.
  if (!in.is_open()) {
    Logger::instance().error("Failed to open configuration file: " + path);
    return false;
  }
  // The result is the stream parse's, which returns true on every path, so only an open failure
  // gives false here.
  return parseConfigStream(config, in);
}

bool parseConfigStream(ServiceConfig& config, std::istream& in) {
  // Only whole lines are comments: a '#' inside a value (a path, a format)
  // belongs to the value.
  readSectionedText(
      in, CommentRule::WholeLine,
      [&config](const std::string& section, const std::string& key, const std::string& value) {
        applySetting(config, section, key, value);
      });
  return true;
}

void validateConfig(ServiceConfig& config) {
  for (const RangeCheck& check : kRangeChecks) {
    std::int32_t value = config.*check.field;
    // Bounds are inclusive: a port of 1 or 65535 passes, while 0 or 65536 is replaced with a
    // warning.
    if (value >= check.minimum && value <= check.maximum) continue;
    Logger::instance().warning(check.label + std::to_string(value) + ", using default " +
                               std::to_string(check.fallback));
    // Only the failing field is reset and the remaining checks still run, so one load can log
    // several warnings.
    config.*check.field = check.fallback;
  }
}

// Every path returns true: no path, a missing file or a file that will not open all leave the
// defaults in place.
bool loadServiceConfig(ServiceConfig& config) {
  Logger& logger = Logger::instance();
  logger.info("Loading configuration...");
  // Defaults come first, the file second and validation last, so file values override defaults and
  // out-of-range values from either are replaced.
  setDefaults(config);
  const std::string& path = config.configFile;
  if (path.empty()) {
    logger.info("No configuration file specified, using defaults");
  } else {
    logger.info("Loading configuration from: " + path);
    // fileExists is checked separately so a missing file gives a warning, while a path that exists
    // but will not open is reported by parseConfigFile.
    if (!fileExists(path)) {
      logger.warning("Configuration file not found: " + path);
      logger.info("Using default configuration");
    } else if (parseConfigFile(config, path)) {
      logger.info("Configuration loaded successfully from file");
    } else {
      logger.warning("Failed to parse configuration file, using defaults");
    }
  }
  // Runs on every branch, so values from a file are checked before the service uses them.
  validateConfig(config);
  // The logged host and port are the values after validation.
  logger.info("Configuration loaded - Host: " + config.host + ", Port: " + std::to_string(config.port));
  return true;
}
