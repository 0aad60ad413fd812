// Which names a request may call this server by, against DNS rebinding: a
// page whose own name was made to resolve to this machine reaches the port
// same-origin, and its browser sends that name as Host. Admitted are IP
// literals, "localhost" and names under ".localhost" (browsers resolve those
// to loopback themselves), the machine's own name, and the names of the
// `allowed_hosts` setting (comma-separated, without port).
#pragma once

#include <string>
#include <vector>

#include "net/http_request.h"

class HostPolicy {
 public:
  HostPolicy() = default;  // IP literals and localhost names only
  HostPolicy(const std::string& allowedHosts, const std::string& machineName);

  // A request without Host is admitted: the browsers that rebinding drives
  // always send one, and local programs written by hand may not. More than
  // one Host is refused.
  bool admits(const HttpRequest& request) const;
  // `field` is a Host value: host[:port], an IPv6 host in brackets.
  bool admitsHost(const std::string& field) const;
  // Entries of the setting that are no host name and so match nothing.
  const std::vector<std::string>& ignoredEntries() const { return ignored_; }

 private:
  std::vector<std::string> names_;  // lower-case
  std::vector<std::string> ignored_;
};
