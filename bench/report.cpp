/*
 * Prints the benchmark results as Markdown tables on standard output. A load table covers each
 * request and client count. A reference table compares chosen targets on the first request, and a
 * per-gateway figures table appears only when figures were measured. Each cell reduces several
 * rounds to one through Rounds::median. The ratio columns divide the medians of two targets picked
 * by Report's indices, printing "-" where either is absent.
 */
#include "report.h"

#include <algorithm>
#include <cstdio>
#include <iostream>

namespace {

// Every call passes three doubles whatever the pattern uses; arguments the pattern does not name
// are ignored, and text past 63 characters is cut.
std::string format(const char* pattern, double a, double b = 0, double c = 0) {
  char text[64];
  std::snprintf(text, sizeof(text), pattern, a, b, c);
  return text;
}

std::string rate(double perSecond) {
  // Example: 1500 replies per second gives "1.5 k/s", and 999 gives "999 /s".
  return perSecond >= 1000 ? format("%.1f k/s", perSecond / 1000) : format("%.0f /s", perSecond);
}

std::string cell(const Rounds& rounds) {
  if (rounds.results.empty()) return "";
  LoadResult median = rounds.median();
  // A failed median round prints its failure in place of the figures; CPU time appears only when
  // measured (non-negative), and errors only when nonzero.
  if (!median.ran) return "failed: " + median.failure;
  std::string text = rate(median.perSecond) + ", " +
                     format("%.2f / %.2f / %.1f ms", median.p50Ms, median.p99Ms, median.p999Ms);
  if (median.cpuMicrosPerReply >= 0) text += format(", %.1f µs CPU", median.cpuMicrosPerReply);
  if (median.errors > 0) text += ", " + std::to_string(median.errors) + " errors";
  return text;
}

std::string ratio(const Rounds& a, const Rounds& b) {
  if (a.results.empty() || b.results.empty()) return "-";
  double denominator = b.median().perSecond;
  // Example: medians of 30000 and 15000 replies per second give "2.00×"; an empty side or a zero
  // denominator gives "-".
  return denominator > 0 ? format("%.2f×", a.median().perSecond / denominator) : "-";
}

void printLoadTable(const Report& report) {
  std::cout << "| request | clients |";
  for (const Target& target : report.targets) {
    // Only targets run for every request get a column; rows still index results as
    // [request][client count][target] with the full target index, so skipped targets are simply
    // not printed.
    if (target.everyRequest) std::cout << " " << target.name << " |";
  }
  std::cout << "\n| --- | --- |";
  for (const Target& target : report.targets) {
    if (target.everyRequest) std::cout << " --- |";
  }
  std::cout << "\n";
  for (std::size_t r = 0; r < report.requests.size(); ++r) {
    for (std::size_t c = 0; c < report.clientCounts.size(); ++c) {
      std::cout << "| " << report.requests[r].name << " | " << report.clientCounts[c] << " |";
      for (std::size_t t = 0; t < report.targets.size(); ++t) {
        if (report.targets[t].everyRequest) std::cout << " " << cell(report.results[r][c][t]) << " |";
      }
      std::cout << "\n";
    }
  }
}

void printReferenceTable(const Report& report) {
  std::cout << "\n| getCapabilities, clients |";
  for (const Target& target : report.targets) std::cout << " " << target.name << " |";
  std::cout << " default / `ws` | WARNING / echo |\n| --- |";
  // Two separators beyond the targets, for the two ratio columns.
  for (std::size_t t = 0; t < report.targets.size() + 2; ++t) std::cout << " --- |";
  std::cout << "\n";
  const Rounds none;
  // Maps an index of -1 to an empty Rounds so ratio prints "-" for a missing target; every row
  // here reads results[0], the first request.
  auto at = [&](std::size_t c, int target) -> const Rounds& {
    return target < 0 ? none : report.results[0][c][static_cast<std::size_t>(target)];
  };
  for (std::size_t c = 0; c < report.clientCounts.size(); ++c) {
    std::cout << "| " << report.clientCounts[c] << " |";
    for (std::size_t t = 0; t < report.targets.size(); ++t) {
      const Rounds& rounds = report.results[0][c][t];
      std::cout << " " << (rounds.results.empty() ? "-" : rate(rounds.median().perSecond)) << " |";
    }
    std::cout << " " << ratio(at(c, report.defaultGateway), at(c, report.nodeReference)) << " | "
              << ratio(at(c, report.quietGateway), at(c, report.echoFloor)) << " |\n";
  }
}

void printFigures(const Report& report) {
  std::cout << "\n| figure, default logging |";
  for (const std::string& name : report.figureNames) std::cout << " " << name << " |";
  std::cout << "\n| --- |";
  for (std::size_t i = 0; i < report.figureNames.size(); ++i) std::cout << " --- |";
  std::cout << "\n| handshakes per second, one at a time, welcome read |";
  for (const GatewayFigures& f : report.figures) std::cout << " " << format("%.0f", f.handshakesPerSecond) << " |";
  std::cout << "\n| resident memory per idle client (" << report.idleClients << " clients) |";
  for (const GatewayFigures& f : report.figures) std::cout << " " << format("%.1f KiB", f.residentPerClientKiB) << " |";
  std::cout << "\n| address space per idle client (thread stack reserved, not used) |";
  for (const GatewayFigures& f : report.figures) std::cout << " " << format("%.0f KiB", f.virtualPerClientKiB) << " |";
  std::cout << "\n| SIGINT to exit, " << report.idleClients << " clients connected |";
  for (const GatewayFigures& f : report.figures) std::cout << " " << f.stopMs << " ms |";
  std::cout << "\n";
}

}  // namespace

// Sorts a copy by rate and returns that whole round, so its latencies and CPU time come from the
// same run. With 4 rounds at 10, 20, 30 and 40 it takes index 2, the value 30, the upper of the
// two middle ones. An empty list yields a default LoadResult.
LoadResult Rounds::median() const {
  if (results.empty()) return LoadResult{};
  std::vector<LoadResult> sorted = results;
  std::sort(sorted.begin(), sorted.end(),
            [](const LoadResult& a, const LoadResult& b) { return a.perSecond < b.perSecond; });
  return sorted[sorted.size() / 2];
}

void printReport(const Report& report) {
  std::cout << "Closed loop, median of the rounds: replies per second; p50 / p99 / p999 latency;\n"
               "the gateway's CPU time per reply (steadier than the rate on a busy machine).\n\n";
  printLoadTable(report);
  printReferenceTable(report);
  if (!report.figures.empty()) printFigures(report);
}
