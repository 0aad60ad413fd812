// The Node.js reference server (node_reference.mjs) as a child process.
#pragma once

#include <string>

#include "platform/child_process.h"

class ReferenceServer {
 public:
  ReferenceServer(std::string node, std::string script, const std::string& reply);
  ~ReferenceServer();
  // Starts it and returns the port it listens on; 0 with a reason.
  int start(std::string& error);

 private:
  std::string node_, script_, directory_;
  platform::ChildProcess child_;
};
