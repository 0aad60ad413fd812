/*
 * Tests the service configuration loader and its parseBool and parseInt helpers. Each ConfigTest
 * points the singleton logger at a file in its own temp directory. load returns only the lines
 * written by one loadServiceConfig call, with timestamps stripped, so a test can compare the exact
 * log sequence and the values stored. The tests cover defaults without a path, every key read from
 * one file, a table of parsing and range edge cases with their warnings, a missing file, and a
 * directory given as the path.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "config/service_config.h"
#include "files/paths.h"
#include "log/logger.h"
#include "support/log_lines.h"
#include "support/temp_dir.h"

using Lines = std::vector<std::string>;

// Loads configurations with the logger writing to a file of its own, so that
// each test sees exactly the lines of its load.
class ConfigTest : public ::testing::Test {
 protected:
  // The logger writes to a file in this test's temp directory at DEBUG with the console off, so
  // load can read back exactly what each load wrote.
  void SetUp() override {
    LoggerConfig config;
    config.log_file = dir.file("test.log");
    config.level = LogLevel::DEBUG;
    config.console_output = false;
    ASSERT_TRUE(Logger::instance().initialize(config));
  }
  // Reinitialized with both outputs off, so the singleton logger no longer writes to this test's
  // log file once the test ends.
  void TearDown() override {
    LoggerConfig quiet;
    quiet.console_output = false;
    quiet.file_output = false;
    Logger::instance().initialize(quiet);
  }

  // Loads `path` and returns the lines logged by the load.
  Lines load(const std::string& path) {
    // The log is read before the load, and the new lines are the text past its old length; this
    // works only while the logger appends.
    std::string before = testsupport::readFile(dir.file("test.log"));
    // A fresh ServiceConfig for each load, so a value from an earlier load in the same test cannot
    // survive into the next (FileTable loads many times).
    config = ServiceConfig();
    config.configFile = path;
    // Returns true even for a missing file or a directory; those failures show only in the log
    // lines and the defaults.
    EXPECT_TRUE(loadServiceConfig(config));
    return testsupport::stripTimestamps(testsupport::readFile(dir.file("test.log")).substr(before.size()));
  }
  // Every call writes the same server.conf, replacing the previous text.
  Lines loadText(const std::string& text) { return load(dir.write("server.conf", text)); }

  static Lines warningsOf(const Lines& lines) {
    Lines warnings;
    for (const std::string& line : lines) {
      // rfind from position 0 can only match at the start, so this is a prefix test; substr(10)
      // drops "[WARNING] ", which is ten characters.
      if (line.rfind("[WARNING] ", 0) == 0) warnings.push_back(line.substr(10));
    }
    return warnings;
  }

  testsupport::TempDir dir;
  ServiceConfig config;
};

// An empty path skips file reading: three info lines and no warning.
TEST_F(ConfigTest, DefaultsWithoutAPath) {
  EXPECT_EQ(load(""), (Lines{"[INFO] Loading configuration...", "[INFO] No configuration file specified, using defaults",
                             "[INFO] Configuration loaded - Host: 0.0.0.0, Port: 17798"}));
  EXPECT_EQ(config.pid_file, "websocket_service.pid");
  EXPECT_EQ(config.host, "0.0.0.0");
  EXPECT_EQ(config.port, 17798);
  EXPECT_EQ(config.max_connections, 1000);
  EXPECT_EQ(config.connection_timeout, 300);
  EXPECT_EQ(config.log_level, "INFO");
  // The default log file is built from the log directory rather than being a fixed string.
  EXPECT_EQ(config.log_file, joinPath(getLogDirectory(), "websocket_service.log"));
  EXPECT_TRUE(config.console_output);
  EXPECT_TRUE(config.file_output);
  EXPECT_EQ(config.max_file_size, "10MB");
  EXPECT_EQ(config.max_backup_files, 5);
  EXPECT_EQ(config.log_format, "%Y-%m-%d %H:%M:%S.%f [%level] %message");
  EXPECT_TRUE(config.daemon);
  EXPECT_EQ(config.max_frame_size, 65536);
  EXPECT_EQ(config.ping_interval, 30);
  EXPECT_EQ(config.pong_timeout, 10);
  EXPECT_FALSE(config.compression);
  EXPECT_FALSE(config.ssl_enabled);
  EXPECT_EQ(config.ssl_cert_file, "");
  EXPECT_EQ(config.ssl_key_file, "");
  EXPECT_EQ(config.allowed_origins, "*");
  EXPECT_EQ(config.allowed_hosts, "");
  EXPECT_EQ(config.worker_threads, 4);
  EXPECT_EQ(config.buffer_size, 8192);
  EXPECT_TRUE(config.keep_alive);
  EXPECT_EQ(config.keep_alive_time, 7200);
  EXPECT_EQ(config.keep_alive_interval, 75);
  EXPECT_EQ(config.keep_alive_probes, 9);
  EXPECT_TRUE(config.module_device);
  EXPECT_TRUE(config.module_idcard);
  // Of the modules, only device and idcard are on by default.
  EXPECT_FALSE(config.module_cpu_contact || config.module_cpu_contactless || config.module_magnetic ||
               config.module_m1card || config.module_ic4442 || config.module_iso15693 || config.module_other);
}

// Every section and key once, with values chosen to pass validation, so no warning appears.
TEST_F(ConfigTest, EveryKeyIsRead) {
  Lines lines = loadText(
      "[service]\npid_file = run/gw.pid\ndaemon = no\n"
      "[server]\nhost = 127.0.0.1\nport = 9000\nmax_connections = 10\nconnection_timeout = 20\n"
      "[logging]\nlog_level = DEBUG\nlog_file = /var/log/gw.log\nconsole_output = off\nfile_output = 0\n"
      "max_file_size = 1GB\nmax_backup_files = 0\nlog_format = %message\n"
      "[websocket]\nmax_frame_size = 1024\nping_interval = 0\npong_timeout = 1\ncompression = on\n"
      "[security]\nssl_enabled = yes\nssl_cert_file = c.pem\nssl_key_file = k.pem\nallowed_origins = http://a\n"
      "allowed_hosts = Desk-PC.corp.example, kiosk\n"
      "[performance]\nworker_threads = 1\nbuffer_size = 4096\nkeep_alive = false\nkeep_alive_time = -1\n"
      "keep_alive_interval = 0\nkeep_alive_probes = 99\n"
      "[modules]\ndevice = false\nidcard = 0\ncpu-contact = true\ncpu-contactless = 1\nmagnetic = yes\n"
      "m1card = on\nic4442 = TRUE\niso15693 = True\nother = 1\n");
  // No warning line, although keep_alive_time is -1 and several values are 0: those keys are
  // either not range-checked or their accepted range includes 0.
  EXPECT_EQ(lines, (Lines{"[INFO] Loading configuration...", "[INFO] Loading configuration from: " + dir.file("server.conf"),
                          "[INFO] Configuration loaded successfully from file",
                          "[INFO] Configuration loaded - Host: 127.0.0.1, Port: 9000"}));
  EXPECT_EQ(config.pid_file, "run/gw.pid");
  EXPECT_FALSE(config.daemon);
  EXPECT_EQ(config.max_connections, 10);
  EXPECT_EQ(config.connection_timeout, 20);
  EXPECT_EQ(config.log_level, "DEBUG");
  EXPECT_EQ(config.log_file, "/var/log/gw.log");
  EXPECT_FALSE(config.console_output);
  EXPECT_FALSE(config.file_output);
  EXPECT_EQ(config.max_file_size, "1GB");
  EXPECT_EQ(config.max_backup_files, 0);
  EXPECT_EQ(config.log_format, "%message");
  EXPECT_EQ(config.max_frame_size, 1024);
  EXPECT_EQ(config.ping_interval, 0);
  EXPECT_EQ(config.pong_timeout, 1);
  EXPECT_TRUE(config.compression);
  EXPECT_TRUE(config.ssl_enabled);
  EXPECT_EQ(config.ssl_cert_file, "c.pem");
  EXPECT_EQ(config.ssl_key_file, "k.pem");
  EXPECT_EQ(config.allowed_origins, "http://a");
  // The value is kept verbatim, with its comma and blanks.
  EXPECT_EQ(config.allowed_hosts, "Desk-PC.corp.example, kiosk");
  EXPECT_EQ(config.worker_threads, 1);
  EXPECT_EQ(config.buffer_size, 4096);
  EXPECT_FALSE(config.keep_alive);
  EXPECT_EQ(config.keep_alive_time, -1);  // not range-checked
  EXPECT_EQ(config.keep_alive_interval, 0);
  EXPECT_EQ(config.keep_alive_probes, 99);
  EXPECT_FALSE(config.module_device || config.module_idcard);
  // Boolean words are case-insensitive: TRUE, True, yes, on and 1 all give true, while no, off, 0
  // and false give false. Module keys keep their hyphens, as in cpu-contact.
  EXPECT_TRUE(config.module_cpu_contact && config.module_cpu_contactless && config.module_magnetic &&
              config.module_m1card && config.module_ic4442 && config.module_iso15693 && config.module_other);
}

// Each case loads its own text, runs its check on the result and compares the warning lines, in
// order, with the expected list.
TEST_F(ConfigTest, FileTable) {
  const struct {
    const char* name;
    std::string text;
    std::function<void(const ServiceConfig&)> check;
    Lines warnings;
  } cases[] = {
      {"port too large", "[server]\nport = 70000\n", [](const ServiceConfig& c) { EXPECT_EQ(c.port, 17798); },
       {"Invalid port number: 70000, using default 17798"}},
      {"port zero", "[server]\nport = 0\n", [](const ServiceConfig& c) { EXPECT_EQ(c.port, 17798); },
       {"Invalid port number: 0, using default 17798"}},
      {"port negative", "[server]\nport = -5\n", [](const ServiceConfig& c) { EXPECT_EQ(c.port, 17798); },
       {"Invalid port number: -5, using default 17798"}},
      {"port not a number keeps the earlier line", "[server]\nport = 9000\nport = abc\n",
       [](const ServiceConfig& c) { EXPECT_EQ(c.port, 9000); }, {}},
      {"port with a trailing comment", "[server]\nport = 8080 # x\n",
       [](const ServiceConfig& c) { EXPECT_EQ(c.port, 8080); }, {}},
      {"int conversion", "[performance]\nkeep_alive_time = 80abc\nkeep_alive_interval = 0x10\n"
                         "keep_alive_probes = 2147483648\nworker_threads = +3\n",
       [](const ServiceConfig& c) {
         // Conversion stops at the first non-digit: 80abc gives 80 and 0x10 gives 0. 2147483648 is
         // past the int32 range, so the default of 9 stays. +3 gives 3.
         EXPECT_EQ(c.keep_alive_time, 80);
         EXPECT_EQ(c.keep_alive_interval, 0);
         EXPECT_EQ(c.keep_alive_probes, 9);
         EXPECT_EQ(c.worker_threads, 3);
       },
       {}},
      {"last value wins", "[server]\nport = 9000\nport = 9001\n",
       [](const ServiceConfig& c) { EXPECT_EQ(c.port, 9001); }, {}},
      {"byte-order mark hides the first header", "\xEF\xBB\xBF[server]\nport = 9000\n",
       [](const ServiceConfig& c) { EXPECT_EQ(c.port, 17798); }, {}},
      {"case-sensitive sections and keys", "[Server]\nport = 9000\n[server]\nPort = 9001\n",
       [](const ServiceConfig& c) { EXPECT_EQ(c.port, 17798); }, {}},
      {"blanks inside brackets name another section", "[ server ]\nport = 9000\n",
       [](const ServiceConfig& c) { EXPECT_EQ(c.port, 17798); }, {}},
      {"settings before any header are ignored", "port = 9000\nhost = 1.2.3.4\n",
       [](const ServiceConfig& c) {
         // Lines before any header have no section, so they are dropped without a warning.
         EXPECT_EQ(c.port, 17798);
         EXPECT_EQ(c.host, "0.0.0.0");
       },
       {}},
      {"header with a comment is skipped", "[server]\nport = 9000\n[websocket] # c\nport = 9100\n",
       [](const ServiceConfig& c) { EXPECT_EQ(c.port, 9100); }, {}},
      {"comments only at the start of a line", "  [server]  \n# port = 1\n  #port = 2\nhost = a # b\n",
       [](const ServiceConfig& c) {
         // "  #port = 2" is a comment too once its leading blanks are trimmed, but "# b" after a
         // value stays part of the host text.
         EXPECT_EQ(c.port, 17798);
         EXPECT_EQ(c.host, "a # b");
       },
       {}},
      {"value keeps further equals signs and quotes", "[security]\nallowed_origins = a=b=c\n[server]\nhost = \"x\"\n",
       [](const ServiceConfig& c) {
         // The line is split at the first equals sign only, and quotes are not removed.
         EXPECT_EQ(c.allowed_origins, "a=b=c");
         EXPECT_EQ(c.host, "\"x\"");
       },
       {}},
      {"carriage returns are trimmed", "[server]\r\nport = 9000\r\n",
       [](const ServiceConfig& c) { EXPECT_EQ(c.port, 9000); }, {}},
      {"empty text values", "[service]\npid_file =\n[logging]\nlog_file =\n[security]\nallowed_origins =\n",
       [](const ServiceConfig& c) {
         EXPECT_EQ(c.pid_file, "");
         // An empty log_file keeps the default path, while an empty pid_file and an empty
         // allowed_origins are stored as empty.
         EXPECT_EQ(c.log_file, joinPath(getLogDirectory(), "websocket_service.log"));
         EXPECT_EQ(c.allowed_origins, "");
       },
       {}},
      {"booleans", "[logging]\nconsole_output = On\n[service]\ndaemon = YES\n[websocket]\ncompression = maybe\n",
       [](const ServiceConfig& c) {
         // "On" and "YES" give true; "maybe" gives false without a warning.
         EXPECT_TRUE(c.console_output);
         EXPECT_TRUE(c.daemon);
         EXPECT_FALSE(c.compression);
       },
       {}},
      {"empty boolean is false", "[service]\ndaemon =\n", [](const ServiceConfig& c) { EXPECT_FALSE(c.daemon); },
       {}},
      {"range edges", "[websocket]\nping_interval = 0\npong_timeout = 0\nmax_frame_size = 1023\n",
       [](const ServiceConfig& c) {
         // ping_interval accepts 0 but pong_timeout does not. max_frame_size 1023 is rejected
         // while 1024 is accepted in EveryKeyIsRead. The max_frame_size warning comes first,
         // although the file lists it last.
         EXPECT_EQ(c.ping_interval, 0);
         EXPECT_EQ(c.pong_timeout, 10);
         EXPECT_EQ(c.max_frame_size, 65536);
       },
       {"Invalid max_frame_size: 1023, using default 65536", "Invalid pong_timeout: 0, using default 10"}},
      {"every check, in order",
       "[logging]\nmax_backup_files = -1\n[performance]\nbuffer_size = 1023\nworker_threads = 0\n"
       "[websocket]\npong_timeout = -2\nping_interval = -1\nmax_frame_size = 0\n"
       "[server]\nconnection_timeout = 0\nmax_connections = -7\nport = 65536\n",
       [](const ServiceConfig& c) {
         // The warnings follow the fixed order of the checks, not the file: port comes first and
         // max_backup_files last, though the file lists it first. Only three values are checked
         // here; the warnings cover the rest.
         EXPECT_EQ(c.port, 17798);
         EXPECT_EQ(c.max_backup_files, 5);
         EXPECT_EQ(c.buffer_size, 8192);
       },
       {"Invalid port number: 65536, using default 17798", "Invalid max_connections: -7, using default 1000",
        "Invalid connection_timeout: 0, using default 300", "Invalid max_frame_size: 0, using default 65536",
        "Invalid ping_interval: -1, using default 30", "Invalid pong_timeout: -2, using default 10",
        "Invalid worker_threads: 0, using default 4", "Invalid buffer_size: 1023, using default 8192",
        "Invalid max_backup_files: -1, using default 5"}},
      {"largest port", "[server]\nport = 65535\n", [](const ServiceConfig& c) { EXPECT_EQ(c.port, 65535); }, {}},
  };
  for (const auto& c : cases) {
    // SCOPED_TRACE adds the case name to any failure inside this iteration.
    SCOPED_TRACE(c.name);
    Lines lines = loadText(c.text);
    c.check(config);
    // A case with {} expects no warning at all.
    EXPECT_EQ(warningsOf(lines), c.warnings);
    // The summary line is always last and shows the values after the range checks, e.g. 17798
    // after port 70000 was rejected.
    EXPECT_EQ(lines.back(), "[INFO] Configuration loaded - Host: " + config.host + ", Port: " + std::to_string(config.port));
  }
}

// A missing file gives a warning, then the defaults.
TEST_F(ConfigTest, MissingFileGivesDefaults) {
  std::string path = dir.file("missing.conf");
  EXPECT_EQ(load(path), (Lines{"[INFO] Loading configuration...", "[INFO] Loading configuration from: " + path,
                               "[WARNING] Configuration file not found: " + path, "[INFO] Using default configuration",
                               "[INFO] Configuration loaded - Host: 0.0.0.0, Port: 17798"}));
}

// A directory exists but cannot be opened as a file: an error line, then the parse warning, then
// the defaults.
TEST_F(ConfigTest, DirectoryAsPathCannotBeOpened) {
  std::string path = dir.path();
  EXPECT_EQ(load(path), (Lines{"[INFO] Loading configuration...", "[INFO] Loading configuration from: " + path,
                               "[ERROR] Failed to open configuration file: " + path,
                               "[WARNING] Failed to parse configuration file, using defaults",
                               "[INFO] Configuration loaded - Host: 0.0.0.0, Port: 17798"}));
  EXPECT_EQ(config.port, 17798);
}

TEST(ConfigValuesTest, ParseBoolAndParseInt) {
  for (const char* yes : {"true", "TRUE", "Yes", "1", "on", "ON"}) EXPECT_TRUE(parseBool(yes)) << yes;
  // No trimming: " true" is false, and "y" is not accepted.
  for (const char* no : {"", "false", "0", "maybe", " true", "y"}) EXPECT_FALSE(parseBool(no)) << no;

  const struct {
    const char* text;
    // parseInt(text, fallback) with 99 as fallback: leading blanks and a sign are allowed, and
    // digits are read up to the first non-digit. No digits, a blank after the sign, or a value
    // outside the int32 range gives the fallback; both int32 limits are accepted.
    std::int32_t result;
  } ints[] = {{"42", 42},   {"  -7", -7}, {"+5", 5},          {"80abc", 80},        {"0x10", 0},
              {"abc", 99},  {"", 99},     {"- 5", 99},        {"2147483647", 2147483647},
              {"2147483648", 99},         {"-2147483648", INT32_MIN}, {"-2147483649", 99}};
  for (const auto& c : ints) EXPECT_EQ(parseInt(c.text, 99), c.result) << c.text;
}
