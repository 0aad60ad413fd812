// The gateway's benchmark: closed-loop request rates and latencies with the
// default logging and with warnings only, handshakes per second, memory per
// idle client and the time to stop with clients connected, beside a raw echo
// floor and, when Node.js is given, a reference server on the npm `ws`
// package. Prints Markdown tables.
//
//   pellavox_bench --gateway build-bench/bin/pellavoxserver
//                  [--node /usr/bin/node --node-script bench/node_reference.mjs]
//                  [--seconds 2]
//   pellavox_bench --attach PORT [--request NAME] [--clients N] [--seconds 2]
//                  (a gateway already running: the closed-loop cases only,
//                  or some of them, for a profiler attached to it; prints
//                  the replies counted, for CPU time per request)
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "bench_connection.h"
#include "closed_loop.h"
#include "echo_floor.h"
#include "gateway_under_test.h"
#include "reference_server.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
  std::string gateway;
  std::string node;
  std::string nodeScript;
  int attachPort = 0;
  std::string onlyRequest;  // with --attach: one request's cases
  int onlyClients = 0;      // with --attach: one client count's cases
  int seconds = 2;
};

struct Request {
  const char* name;
  const char* start;  // without its closing brace
};

const Request kRequests[] = {
    {"getCapabilities", R"({"_act":"getCapabilities",)"},
    {"readIDCard", R"({"_act":"readIDCard",)"},
    {"cardM1Read", R"({"_act":"cardM1Read","addr":"4",)"},
};
const int kClientCounts[] = {1, 10, 100};
constexpr int kIdleClients = 200;
constexpr int kHandshakeSeconds = 2;
constexpr BenchConnection::Opening kWelcome = BenchConnection::Opening::kWelcome;

bool parseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string name = argv[i];
    if (name == "--gateway") options.gateway = argv[i + 1];
    else if (name == "--node") options.node = argv[i + 1];
    else if (name == "--node-script") options.nodeScript = argv[i + 1];
    else if (name == "--seconds") options.seconds = std::stoi(argv[i + 1]);
    else if (name == "--attach") options.attachPort = std::stoi(argv[i + 1]);
    else if (name == "--request") options.onlyRequest = argv[i + 1];
    else if (name == "--clients") options.onlyClients = std::stoi(argv[i + 1]);
    else return false;
  }
  return (!options.gateway.empty() || options.attachPort > 0) && options.seconds > 0;
}

std::string formatRate(double perSecond) {
  char text[32];
  if (perSecond >= 1000) std::snprintf(text, sizeof(text), "%.1f k/s", perSecond / 1000);
  else std::snprintf(text, sizeof(text), "%.0f /s", perSecond);
  return text;
}

std::string formatLoad(const LoadResult& result) {
  if (!result.ran) return "failed: " + result.failure;
  char text[128];
  std::snprintf(text, sizeof(text), "%s, p50 %.3f / p99 %.3f / p999 %.3f ms", formatRate(result.perSecond).c_str(),
                result.p50Ms, result.p99Ms, result.p999Ms);
  std::string line = text;
  if (result.errors > 0) line += ", " + std::to_string(result.errors) + " errors";
  return line;
}

std::string formatRatio(const LoadResult& a, const LoadResult& b) {
  if (!a.ran || !b.ran || b.perSecond <= 0) return "-";
  char text[16];
  std::snprintf(text, sizeof(text), "%.2f×", a.perSecond / b.perSecond);
  return text;
}

LoadResult measure(int port, int clients, const std::string& requestStart, const std::string& expect,
                   BenchConnection::Opening opening, const Options& options) {
  LoadCase load;
  load.port = port;
  load.clients = clients;
  load.requestStart = requestStart;
  load.expect = expect;
  load.opening = opening;
  load.window = std::chrono::seconds(options.seconds);
  return runClosedLoop(load);
}

// Sends each request on one connection and returns the last reply ("" when
// any failed): opens the port and authenticates the M1 sector the read uses.
std::string prepareReader(int port) {
  BenchConnection setup;
  std::string error, reply;
  if (!setup.open(port, kWelcome, error)) return "";
  for (const char* request :
       {R"({"_act":"openPort","port":"1001","_tflag":1})", R"({"_act":"cardM1Find","_tflag":2})",
        R"({"_act":"cardM1Auth","addr":"4","key":"FFFFFFFFFFFF","keyType":"A","_tflag":3})",
        R"({"_act":"getCapabilities","_tflag":1})"}) {
    if (!setup.sendText(request) || !setup.awaitMessage(reply, 5000)) return "";
    if (reply.find("\"code\":0") == std::string::npos) return "";
  }
  return reply;
}

double handshakesPerSecond(int port) {
  const auto end = Clock::now() + std::chrono::seconds(kHandshakeSeconds);
  long count = 0;
  while (Clock::now() < end) {
    BenchConnection connection;
    std::string error;
    if (!connection.open(port, kWelcome, error)) return -1;
    ++count;
  }
  return static_cast<double>(count) / kHandshakeSeconds;
}

struct GatewayFigures {
  std::vector<LoadResult> loads;  // kRequests x kClientCounts
  double handshakes = 0;
  double residentPerClientKiB = -1, virtualPerClientKiB = -1;
  long stopMs = -1;
};

void runLoads(int port, const Options& options, GatewayFigures& figures) {
  for (const Request& request : kRequests) {
    for (int clients : kClientCounts) {
      if ((!options.onlyRequest.empty() && options.onlyRequest != request.name) ||
          (options.onlyClients > 0 && options.onlyClients != clients)) {
        figures.loads.push_back(LoadResult{});
        continue;
      }
      figures.loads.push_back(measure(port, clients, request.start, "\"code\":0", kWelcome, options));
    }
  }
}

// One gateway run with `extraConfig`; `capabilitiesReply` gets the reply
// the Node reference will repeat.
bool runGateway(const Options& options, const std::string& extraConfig, bool full,
                GatewayFigures& figures, std::string& capabilitiesReply) {
  GatewayUnderTest gateway(options.gateway, extraConfig);
  std::string error;
  if (!gateway.start(error)) {
    std::cerr << error << "\n";
    return false;
  }
  capabilitiesReply = prepareReader(gateway.port());
  if (capabilitiesReply.empty()) {
    std::cerr << "the simulated reader could not be prepared\n";
    return false;
  }
  runLoads(gateway.port(), options, figures);
  if (!full) return true;
  figures.handshakes = handshakesPerSecond(gateway.port());
  long residentBefore, virtualBefore, residentAfter, virtualAfter;
  bool measured = gateway.memoryKiB(residentBefore, virtualBefore);
  std::vector<std::unique_ptr<BenchConnection>> idle;
  for (int i = 0; i < kIdleClients; ++i) {
    idle.push_back(std::make_unique<BenchConnection>());
    if (!idle.back()->open(gateway.port(), kWelcome, error)) {
      std::cerr << "idle client " << i << ": " << error << "\n";
      return false;
    }
  }
  if (measured && gateway.memoryKiB(residentAfter, virtualAfter)) {
    figures.residentPerClientKiB = static_cast<double>(residentAfter - residentBefore) / kIdleClients;
    figures.virtualPerClientKiB = static_cast<double>(virtualAfter - virtualBefore) / kIdleClients;
  }
  figures.stopMs = static_cast<long>(gateway.interruptAndWait().count());
  return true;
}

void printGatewayTable(const GatewayFigures& info, const GatewayFigures& warning) {
  std::cout << "| request | clients | default logging (INFO) | log_level = WARNING |\n"
            << "| --- | --- | --- | --- |\n";
  std::size_t row = 0;
  for (const Request& request : kRequests) {
    for (int clients : kClientCounts) {
      std::cout << "| " << request.name << " | " << clients << " | " << formatLoad(info.loads[row])
                << " | " << formatLoad(warning.loads[row]) << " |\n";
      ++row;
    }
  }
}

void printReferenceTable(const GatewayFigures& info, const GatewayFigures& warning,
                         const std::vector<LoadResult>& node, const std::vector<LoadResult>& echo) {
  std::cout << "\n| getCapabilities, clients | gateway (INFO) | gateway (WARNING) | Node `ws` | raw echo "
               "| INFO / `ws` | WARNING / echo |\n| --- | --- | --- | --- | --- | --- | --- |\n";
  for (std::size_t i = 0; i < std::size(kClientCounts); ++i) {
    const LoadResult none;
    const LoadResult& nodeResult = i < node.size() ? node[i] : none;
    std::cout << "| " << kClientCounts[i] << " | " << formatRate(info.loads[i].perSecond) << " | "
              << formatRate(warning.loads[i].perSecond) << " | "
              << (nodeResult.ran ? formatRate(nodeResult.perSecond) : "-") << " | "
              << formatRate(echo[i].perSecond) << " | " << formatRatio(info.loads[i], nodeResult)
              << " | " << formatRatio(warning.loads[i], echo[i]) << " |\n";
  }
}

void printOtherFigures(const GatewayFigures& info) {
  char text[1024];
  std::snprintf(text, sizeof(text),
                "\n| figure (default logging) | value |\n| --- | --- |\n"
                "| handshakes per second (one at a time, welcome read) | %.0f |\n"
                "| resident memory per idle client (%d clients) | %.1f KiB |\n"
                "| address space per idle client | %.0f KiB |\n"
                "| SIGINT to exit with %d clients connected | %ld ms |\n",
                info.handshakes, kIdleClients, info.residentPerClientKiB, info.virtualPerClientKiB,
                kIdleClients, info.stopMs);
  std::cout << text;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parseOptions(argc, argv, options)) {
    std::cerr << "usage: pellavox_bench --gateway PATH [--node PATH --node-script PATH] [--seconds N]\n";
    return 2;
  }
  platform::networkStartup();
  GatewayFigures info, warning;
  if (options.attachPort > 0) {
    if (prepareReader(options.attachPort).empty()) return 1;
    runLoads(options.attachPort, options, info);
    printGatewayTable(info, info);
    long replies = 0;
    for (const LoadResult& load : info.loads) replies += load.replies;
    std::cout << "replies: " << replies << "\n";
    return 0;
  }
  std::string reply;
  if (!runGateway(options, "", true, info, reply)) return 1;
  if (!runGateway(options, "[logging]\nlog_level = WARNING\n", false, warning, reply)) return 1;

  std::vector<LoadResult> node, echo;
  if (!options.node.empty()) {
    ReferenceServer reference(options.node, options.nodeScript, reply);
    std::string error;
    int port = reference.start(error);
    if (port == 0) std::cerr << "Node reference: " << error << "\n";
    for (int clients : kClientCounts) {
      if (port != 0) node.push_back(measure(port, clients, kRequests[0].start, "\"code\":0", kWelcome, options));
    }
  }
  EchoFloor floor;
  int echoPort = floor.start();
  for (int clients : kClientCounts) {
    echo.push_back(measure(echoPort, clients, kRequests[0].start, "", BenchConnection::Opening::kRawTcp, options));
  }
  floor.stop();

  printGatewayTable(info, warning);
  printReferenceTable(info, warning, node, echo);
  printOtherFigures(info);
  return 0;
}
