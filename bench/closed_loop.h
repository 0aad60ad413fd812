// The closed-loop load: N connections, each sending its request again as
// soon as the reply to the previous one is in, for a warm-up and then a
// measured window.
#pragma once

#include <chrono>
#include <string>

#include "bench_connection.h"

struct LoadCase {
  int port = 0;
  int clients = 1;
  // The request as JSON text without its closing brace; each connection
  // appends its own `"_tflag":N}`.
  std::string requestStart;
  // A reply must contain this to count as an answer ("" accepts any).
  std::string expect;
  BenchConnection::Opening opening = BenchConnection::Opening::kWelcome;
  std::chrono::milliseconds warmup{500};
  std::chrono::milliseconds window{2000};
};

struct LoadResult {
  bool ran = false;      // every connection opened
  std::string failure;   // why not
  double perSecond = 0;  // replies in the window, per second
  double p50Ms = 0, p99Ms = 0, p999Ms = 0;
  long errors = 0;       // replies without `expect`, or connections lost
  long replies = 0;      // all replies, the warm-up's included
  // The server's CPU time per reply over the whole run, when it could be
  // read (-1 otherwise): steadier than the rate on a shared machine.
  double cpuMicrosPerReply = -1;
};

LoadResult runClosedLoop(const LoadCase& load);
