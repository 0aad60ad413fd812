// The gateway's benchmark: closed-loop request rates and latencies with the
// default logging and with warnings only, beside two raw echoes (a thread
// per connection, the gateway's floor; one thread for all) and, when
// Node.js is given, a reference server on the npm `ws` package; then
// handshakes per second, memory per idle client and the time to stop with
// clients connected. All servers run at once and every case goes round them
// in turn, a few rounds each, so the ratios come from the same moments of
// the machine. With --before, an older build of the gateway runs beside the
// new one. Prints Markdown tables.
//
//   pellavox_bench --gateway build-bench/bin/pellavoxserver [--before OLD/pellavoxserver]
//                  [--node /usr/bin/node --node-script bench/node_reference.mjs]
//                  [--seconds 1] [--rounds 3]
//   pellavox_bench --attach PORT [--request NAME|handshakes] [--clients N] [--seconds 2]
//                  (a gateway already running: the closed-loop cases only,
//                  or some of them, or the handshakes, for a profiler
//                  attached to it; prints the replies counted, for CPU time
//                  per request)
#include <chrono>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "echo_floor.h"
#include "platform/process.h"
#include "gateway_under_test.h"
#include "reference_server.h"
#include "report.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
  std::string gateway, before, node, nodeScript;
  int seconds = 1;
  int rounds = 3;
  int attachPort = 0;
  std::string onlyRequest;  // with --attach: one request's cases
  int onlyClients = 0;      // with --attach: one client count's cases
};

const std::vector<RequestCase> kRequests = {
    {"getCapabilities", R"({"_act":"getCapabilities",)"},
    {"readIDCard", R"({"_act":"readIDCard",)"},
    {"cardM1Read", R"({"_act":"cardM1Read","addr":"4",)"},
};
const std::vector<int> kClientCounts = {1, 10, 100};
constexpr int kIdleClients = 200;
constexpr int kHandshakeSeconds = 2;
const char kQuietLogging[] = "[logging]\nlog_level = WARNING\n";

bool parseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string name = argv[i];
    std::string value = argv[i + 1];
    if (name == "--gateway") options.gateway = value;
    else if (name == "--before") options.before = value;
    else if (name == "--node") options.node = value;
    else if (name == "--node-script") options.nodeScript = value;
    else if (name == "--seconds") options.seconds = std::stoi(value);
    else if (name == "--rounds") options.rounds = std::stoi(value);
    else if (name == "--attach") options.attachPort = std::stoi(value);
    else if (name == "--request") options.onlyRequest = value;
    else if (name == "--clients") options.onlyClients = std::stoi(value);
    else return false;
  }
  return (!options.gateway.empty() || options.attachPort > 0) && options.seconds > 0 && options.rounds > 0;
}

// Opens the port and authenticates the M1 sector the read uses, on one
// connection; returns the getCapabilities reply ("" when a step failed),
// which the Node reference repeats.
std::string prepareReader(int port) {
  BenchConnection setup;
  std::string error, reply;
  if (!setup.open(port, BenchConnection::Opening::kWelcome, error)) return "";
  for (const char* request :
       {R"({"_act":"openPort","port":"1001","_tflag":1})", R"({"_act":"cardM1Find","_tflag":2})",
        R"({"_act":"cardM1Auth","addr":"4","key":"FFFFFFFFFFFF","keyType":"A","_tflag":3})",
        R"({"_act":"getCapabilities","_tflag":1})"}) {
    if (!setup.sendText(request) || !setup.awaitMessage(reply, 5000)) return "";
    if (reply.find("\"code\":0") == std::string::npos) return "";
  }
  return reply;
}

LoadResult measure(const Target& target, const RequestCase& request, int clients, const Options& options) {
  LoadCase load;
  load.port = target.port;
  load.clients = clients;
  load.requestStart = request.start;
  load.expect = target.expect;
  load.opening = target.opening;
  load.warmup = std::chrono::milliseconds(300);
  load.window = std::chrono::seconds(options.seconds);
  double cpuBefore = 0, cpuAfter = 0;
  const bool timed = target.processId != 0 && platform::processCpuSeconds(target.processId, cpuBefore);
  LoadResult result = runClosedLoop(load);
  if (timed && result.replies > 0 && platform::processCpuSeconds(target.processId, cpuAfter)) {
    result.cpuMicrosPerReply = (cpuAfter - cpuBefore) * 1e6 / static_cast<double>(result.replies);
  }
  return result;
}

bool selected(const Options& options, const RequestCase& request, int clients) {
  return (options.onlyRequest.empty() || options.onlyRequest == request.name) &&
         (options.onlyClients == 0 || options.onlyClients == clients);
}

// Every case, round after round, each round visiting every target.
CaseResults runCases(const std::vector<Target>& targets, const Options& options) {
  CaseResults results(kRequests.size(),
                      std::vector<std::vector<Rounds>>(kClientCounts.size(), std::vector<Rounds>(targets.size())));
  for (std::size_t r = 0; r < kRequests.size(); ++r) {
    for (std::size_t c = 0; c < kClientCounts.size(); ++c) {
      if (!selected(options, kRequests[r], kClientCounts[c])) continue;
      for (int round = 0; round < options.rounds; ++round) {
        for (std::size_t t = 0; t < targets.size(); ++t) {
          if (r > 0 && !targets[t].everyRequest) continue;
          results[r][c][t].results.push_back(measure(targets[t], kRequests[r], kClientCounts[c], options));
        }
      }
    }
  }
  return results;
}

double handshakesPerSecond(int port) {
  const auto end = Clock::now() + std::chrono::seconds(kHandshakeSeconds);
  long count = 0;
  while (Clock::now() < end) {
    BenchConnection connection;
    std::string error;
    if (!connection.open(port, BenchConnection::Opening::kWelcome, error)) return -1;
    ++count;
  }
  return static_cast<double>(count) / kHandshakeSeconds;
}

// Handshakes, then memory with idle clients, then the stop with them
// connected: the gateway has ended afterwards.
GatewayFigures measureOutsideTheLoop(GatewayUnderTest& gateway) {
  GatewayFigures figures;
  figures.handshakesPerSecond = handshakesPerSecond(gateway.port());
  long residentBefore, virtualBefore, residentAfter, virtualAfter;
  const bool measured = gateway.memoryKiB(residentBefore, virtualBefore);
  std::vector<std::unique_ptr<BenchConnection>> idle;
  std::string error;
  for (int i = 0; i < kIdleClients; ++i) {
    idle.push_back(std::make_unique<BenchConnection>());
    if (!idle.back()->open(gateway.port(), BenchConnection::Opening::kWelcome, error)) {
      std::cerr << "idle client " << i << ": " << error << "\n";
      return figures;
    }
  }
  if (measured && gateway.memoryKiB(residentAfter, virtualAfter)) {
    figures.residentPerClientKiB = static_cast<double>(residentAfter - residentBefore) / kIdleClients;
    figures.virtualPerClientKiB = static_cast<double>(virtualAfter - virtualBefore) / kIdleClients;
  }
  figures.stopMs = static_cast<long>(gateway.interruptAndWait().count());
  return figures;
}

// Starts a gateway and prepares its reader; null with the reason on error.
std::unique_ptr<GatewayUnderTest> startGateway(const std::string& executable, const std::string& config,
                                               std::string& capabilitiesReply) {
  auto gateway = std::make_unique<GatewayUnderTest>(executable, config);
  std::string error;
  if (!gateway->start(error)) {
    std::cerr << executable << ": " << error << "\n";
    return nullptr;
  }
  capabilitiesReply = prepareReader(gateway->port());
  if (capabilitiesReply.empty()) {
    std::cerr << executable << ": the simulated reader could not be prepared\n";
    return nullptr;
  }
  return gateway;
}

Target gatewayTarget(const std::string& name, const GatewayUnderTest& gateway) {
  Target target{name, gateway.port()};
  target.processId = gateway.processId();
  return target;
}

int runAttached(const Options& options) {
  if (options.onlyRequest == "handshakes") {
    std::cout << "handshakes per second: " << handshakesPerSecond(options.attachPort) << "\n";
    return 0;
  }
  if (prepareReader(options.attachPort).empty()) return 1;
  Report report;
  report.requests = kRequests;
  report.clientCounts = kClientCounts;
  report.targets = {Target{"attached gateway", options.attachPort}};
  report.results = runCases(report.targets, options);
  printReport(report);
  long replies = 0;
  for (const auto& byClients : report.results)
    for (const auto& byTarget : byClients)
      for (const LoadResult& result : byTarget[0].results) replies += result.replies;
  std::cout << "replies: " << replies << "\n";
  return 0;
}

int runAll(const Options& options) {
  Report report;
  report.requests = kRequests;
  report.clientCounts = kClientCounts;
  report.idleClients = kIdleClients;
  std::vector<std::unique_ptr<GatewayUnderTest>> defaults;  // measured outside the loop too
  std::vector<std::unique_ptr<GatewayUnderTest>> quiet;
  std::string reply;
  std::vector<std::pair<std::string, std::string>> builds = {{"", options.gateway}};
  if (!options.before.empty()) builds.push_back({"before: ", options.before});
  std::string nodeReply;
  for (const auto& [prefix, executable] : builds) {
    defaults.push_back(startGateway(executable, "", reply));
    if (!defaults.back()) return 1;
    if (nodeReply.empty()) nodeReply = reply;
    quiet.push_back(startGateway(executable, kQuietLogging, reply));
    if (!quiet.back()) return 1;
    if (prefix.empty()) report.defaultGateway = static_cast<int>(report.targets.size());
    report.targets.push_back(gatewayTarget(prefix + "default logging (INFO)", *defaults.back()));
    if (prefix.empty()) report.quietGateway = static_cast<int>(report.targets.size());
    report.targets.push_back(gatewayTarget(prefix + "log_level = WARNING", *quiet.back()));
    report.figureNames.push_back(prefix.empty() ? "gateway" : "before");
  }
  std::unique_ptr<ReferenceServer> node;
  if (!options.node.empty()) {
    node = std::make_unique<ReferenceServer>(options.node, options.nodeScript, nodeReply);
    std::string error;
    int port = node->start(error);
    if (port == 0) {
      std::cerr << "Node reference: " << error << "\n";
    } else {
      report.nodeReference = static_cast<int>(report.targets.size());
      report.targets.push_back(Target{"Node `ws`", port, false});
    }
  }
  EchoFloor floor(EchoFloor::Threads::kPerConnection);
  report.echoFloor = static_cast<int>(report.targets.size());
  report.targets.push_back(
      Target{"raw echo", floor.start(), false, BenchConnection::Opening::kRawTcp, ""});
  EchoFloor oneThreadEcho(EchoFloor::Threads::kOne);
  report.targets.push_back(
      Target{"raw echo, one thread", oneThreadEcho.start(), false, BenchConnection::Opening::kRawTcp, ""});

  report.results = runCases(report.targets, options);
  floor.stop();
  oneThreadEcho.stop();
  for (auto& gateway : defaults) report.figures.push_back(measureOutsideTheLoop(*gateway));
  printReport(report);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parseOptions(argc, argv, options)) {
    std::cerr << "usage: pellavox_bench --gateway PATH [--before PATH] [--node PATH --node-script PATH]\n"
                 "                      [--seconds N] [--rounds N]\n"
                 "       pellavox_bench --attach PORT [--request NAME] [--clients N] [--seconds N]\n";
    return 2;
  }
  platform::networkStartup();
  return options.attachPort > 0 ? runAttached(options) : runAll(options);
}
