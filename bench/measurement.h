// What the benchmark measures and keeps: the servers under load, one
// closed-loop case on each, repeated in rounds and summed up by the median.
#pragma once

#include <string>
#include <vector>

#include "bench_connection.h"
#include "closed_loop.h"

// A server under load: a gateway in some configuration, the Node reference
// or the echo floor.
struct Target {
  std::string name;  // the column's title
  int port = 0;
  bool everyRequest = true;  // false: answers only the getCapabilities case
  BenchConnection::Opening opening = BenchConnection::Opening::kWelcome;
  std::string expect = "\"code\":0";
  unsigned long processId = 0;  // whose CPU time is read; 0: none
};

// The rounds of one case on one target.
struct Rounds {
  std::vector<LoadResult> results;
  // The round with the median rate: rounds alternate between targets, so a
  // burst of load from elsewhere on the machine spoils one round of each,
  // not one target's figure.
  LoadResult median() const;
};

// Figures of one gateway outside the closed loop.
struct GatewayFigures {
  double handshakesPerSecond = -1;
  double residentPerClientKiB = -1;
  double virtualPerClientKiB = -1;
  long stopMs = -1;
};
