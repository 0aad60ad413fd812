/*
 * Turns a ServiceConfig into the ServerOptions the WebSocket server enforces, and into the text
 * the service reports about itself. serverOptionsFrom clamps each size and time setting to
 * non-negative values and fixed caps. accessNotesFor reads those options back together with the
 * config to build the access warnings, so it must get the options serverOptionsFrom built from the
 * same config. statusReport and capabilityList read only the config.
 */
#include "service/server_settings.h"

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "card/json_text.h"
#include "net/socket_layer.h"
#include "platform/machine_name.h"

namespace {

constexpr std::chrono::milliseconds kHandshakeTimeout{10000};
constexpr std::chrono::milliseconds kFrameTimeout{30000};

// Negative seconds become zero: -5 gives 0 ms, and 30 gives 30000 ms.
std::chrono::milliseconds secondsSetting(std::int32_t value) {
  return std::chrono::seconds(static_cast<long long>(std::max<std::int32_t>(value, 0)));
}

// How other machines see the listening address: "" when they cannot reach it.
std::string networkExposure(const std::string& host) {
  if (host.empty() || host == "0.0.0.0") return "listening on all interfaces";
  std::uint32_t address = 0;
  // Only a host that parses as an IPv4 address and is loopback counts as unreachable. A name such
  // as "localhost" fails the parse and is reported as exposed.
  if (platform::parseIPv4(host, address) && isLoopbackIPv4(address)) return "";
  return "listening on " + host;
}

// The address browsers here use for the gateway: an all-interfaces
// listener is reached through loopback.
std::string localAddress(const ServiceConfig& config) {
  const std::string host =
      config.host.empty() || config.host == "0.0.0.0" ? "127.0.0.1" : config.host;
  return host + ":" + std::to_string(config.port);
}

// "null" is no page of ours: any site can send it.
std::string nullOriginWarning(const ServiceConfig& config, const ServerOptions& options) {
  // When every origin is allowed, the open-policy warning already covers null, so this second
  // warning is not given.
  if (!options.origins.allowsNull() || options.origins.allowsEveryOrigin()) return "";
  const std::string demo = "http://" + localAddress(config);
  return "Open access, allowed_origins lists null: any web site can send Origin: null (from a "
         "sandboxed frame or a data: URL), so any web page open in a browser here can read "
         "cards. The demo page is served at " +
         demo + "/demo/ with the origin " + demo + ": list that instead of null";
}

std::string openPolicyWarning(const ServiceConfig& config, const ServerOptions& options) {
  std::string exposure = networkExposure(config.host);
  bool everyOrigin = options.origins.allowsEveryOrigin();
  // A loopback host with a listed set of origins is the closed case, and it gets no warning.
  if (exposure.empty() && !everyOrigin) return "";
  std::string who;
  if (!exposure.empty() && everyOrigin) {
    who = exposure + " with allowed_origins = *: any program on the network and any web page "
          "open in a browser here can read cards";
  } else if (!exposure.empty()) {
    who = exposure + ": any program on the network can read cards (browsers only from "
          "allowed_origins)";
  } else {
    who = "allowed_origins = *: any web page open in a browser here can read cards";
  }
  return "Open access, " + who +
         ". To close it, set host = 127.0.0.1 and allowed_origins = the origin of your web "
         "application";
}

}  // namespace

ServerOptions serverOptionsFrom(const ServiceConfig& config) {
  ServerOptions options;
  // A negative max_frame_size becomes 0, and anything above kMaxFrameSizeCeiling is cut down to
  // the ceiling.
  options.maxFrameSize = std::min<std::size_t>(
      static_cast<std::size_t>(std::max<std::int32_t>(config.max_frame_size, 0)),
      kMaxFrameSizeCeiling);
  options.maxConnections = config.max_connections;
  options.maxConnectionsPerOrigin = config.max_connections_per_origin;
  // One exchange of the largest message always fits: its frame, its
  // decoded copy and a reply about as large.
  options.maxHeldBytes =
      std::max(static_cast<std::size_t>(std::max<std::int32_t>(config.max_buffered_bytes, 0)),
               4 * options.maxFrameSize);
  std::chrono::milliseconds timeout = secondsSetting(config.connection_timeout);
  // One connection_timeout shortens both limits: 5 gives 5000 ms for each, while 60 leaves them at
  // 10000 and 30000 ms.
  options.handshakeTimeout = std::min(kHandshakeTimeout, timeout);
  options.frameTimeout = std::min(kFrameTimeout, timeout);
  options.pingInterval = secondsSetting(config.ping_interval);
  options.pongTimeout = secondsSetting(config.pong_timeout);
  options.origins = OriginPolicy(config.allowed_origins);
  options.hosts = HostPolicy(config.allowed_hosts, platform::machineName());
  return options;
}

AccessNotes accessNotesFor(const ServiceConfig& config, const ServerOptions& options) {
  AccessNotes notes;
  // The open-policy warning comes first, then the null-origin one, then the ignored entries, so
  // the worst exposure leads the list.
  std::string open = openPolicyWarning(config, options);
  if (!open.empty()) notes.warnings.push_back(open);
  std::string null = nullOriginWarning(config, options);
  if (!null.empty()) notes.warnings.push_back(null);
  for (const std::string& entry : options.origins.ignoredEntries()) {
    notes.warnings.push_back("allowed_origins: \"" + entry +
                             "\" is not an origin (scheme://host[:port]) and matches nothing");
  }
  for (const std::string& entry : options.hosts.ignoredEntries()) {
    notes.warnings.push_back("allowed_hosts: \"" + entry +
                             "\" is not a host name (no port, no scheme) and matches nothing");
  }
  if (static_cast<std::size_t>(config.max_frame_size) > options.maxFrameSize) {
    notes.warnings.push_back("max_frame_size " + std::to_string(config.max_frame_size) +
                             " is above the largest allowed, using " +
                             std::to_string(options.maxFrameSize));
  }
  if (config.ssl_enabled) {
    notes.errors.push_back(
        "ssl_enabled = true, but this build has no TLS: serving plain ws:// only "
        "(pages that ask for wss:// cannot connect)");
  }
  return notes;
}

std::string statusReport(const ServiceConfig& config, bool readerLibraryLoaded) {
  // Only the address goes through jsonString; the other parts are fixed JSON text.
  return std::string("{\"service\":\"pellavox\",\"version\":\"1.0.0\",\"readerLibrary\":") +
         (readerLibraryLoaded ? "true" : "false") +
         ",\"websocket\":" + jsonString("ws://" + localAddress(config) + "/") + "}";
}

std::vector<std::string> capabilityList(const ServiceConfig& config) {
  const struct {
    bool enabled;
    const char* name;
  } modules[] = {
      {config.module_device, "device"},
      {config.module_idcard, "idcard"},
      {config.module_cpu_contact, "cpu-contact"},
      {config.module_cpu_contactless, "cpu-contactless"},
      {config.module_magnetic, "magnetic"},
      {config.module_m1card, "m1card"},
      {config.module_ic4442, "ic4442"},
      {config.module_iso15693, "iso15693"},
      {config.module_other, "other"},
  };
  std::vector<std::string> names;
  // Names come out in the order of the modules table, and modules that are turned off are left
  // out.
  for (const auto& m : modules) {
    if (m.enabled) names.push_back(m.name);
  }
  return names;
}
