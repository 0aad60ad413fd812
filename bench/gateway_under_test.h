// The gateway as the benchmark runs it: a copy in a fresh directory with the
// simulated reader beside it, listening on a free loopback port.
#pragma once

#include <chrono>
#include <string>

#include "platform/child_process.h"

class GatewayUnderTest {
 public:
  // `executable` is the built gateway; the simulated reader is taken from
  // the same directory. `extraConfig` is appended to the configuration.
  GatewayUnderTest(const std::string& executable, const std::string& extraConfig);
  ~GatewayUnderTest();

  // Starts it and waits until it listens; false with a reason.
  bool start(std::string& error);
  int port() const { return port_; }
  unsigned long processId() const { return child_.id(); }
  // Resident and virtual memory in KiB (Linux's /proc); false elsewhere.
  bool memoryKiB(long& resident, long& virtualSize) const;
  // Ctrl+C, then waits for the exit; the time it took, or -1 ms when it did
  // not end within ten seconds (it is then killed).
  std::chrono::milliseconds interruptAndWait();

 private:
  std::string directory_;
  std::string executable_;
  std::string extraConfig_;
  int port_ = 0;
  platform::ChildProcess child_;
};
