// The benchmark's Markdown tables.
#pragma once

#include <string>
#include <vector>

#include "measurement.h"

struct RequestCase {
  const char* name;
  const char* start;  // the request without its closing brace
};

// results[request][clients][target]
using CaseResults = std::vector<std::vector<std::vector<Rounds>>>;

struct Report {
  std::vector<RequestCase> requests;
  std::vector<int> clientCounts;
  std::vector<Target> targets;
  CaseResults results;
  // Indices into `targets` of what the ratios compare; -1 when absent.
  int defaultGateway = -1, quietGateway = -1, nodeReference = -1, echoFloor = -1;
  std::vector<std::string> figureNames;  // gateways measured outside the loop
  std::vector<GatewayFigures> figures;
  int idleClients = 0;
};

void printReport(const Report& report);
