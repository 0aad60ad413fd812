#include "net/host_policy.h"

#include <cstddef>

#include "text/trim.h"

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool allDigits(const std::string& text) {
  for (char c : text) {
    if (!isDigit(c)) return false;
  }
  return true;
}

bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f'); }

// A name a person could give a machine: letters, digits, '-', '_' and
// inner dots; already lower-cased.
bool isHostName(const std::string& name) {
  if (name.empty() || name.front() == '.' || name.back() == '.') return false;
  for (char c : name) {
    bool letter = c >= 'a' && c <= 'z';
    if (!letter && !isDigit(c) && c != '-' && c != '_' && c != '.') return false;
  }
  return true;
}

// Four decimal parts of at most 255. A browser reads any host that ends in
// a number as an IPv4 address, never as a name to look up, so a rebinding
// page cannot send one of these.
bool isIPv4Literal(const std::string& host) {
  int parts = 0;
  std::size_t begin = 0;
  while (begin <= host.size()) {
    std::size_t dot = host.find('.', begin);
    std::size_t end = dot == std::string::npos ? host.size() : dot;
    std::string part = host.substr(begin, end - begin);
    if (part.empty() || part.size() > 3 || !allDigits(part) || std::stoi(part) > 255) return false;
    ++parts;
    begin = end + 1;
  }
  return parts == 4;
}

// "[...]" holding hex digits, colons and dots (an embedded IPv4 tail);
// browsers send nothing else in brackets.
bool isIPv6Literal(const std::string& host) {
  if (host.size() < 4 || host.front() != '[' || host.back() != ']') return false;
  bool colon = false;
  for (std::size_t i = 1; i + 1 < host.size(); ++i) {
    char c = host[i];
    if (c == ':') colon = true;
    if (!isHexDigit(c) && c != ':' && c != '.') return false;
  }
  return colon;
}

bool endsWith(const std::string& text, const std::string& suffix) {
  return text.size() > suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The host of a Host value, lower-cased, without its port; empty when the
// value is no host[:port].
std::string hostPart(const std::string& field) {
  std::string value = asciiLowerCase(field);
  std::size_t portColon = value.rfind(':');
  if (!value.empty() && value.front() == '[') {
    std::size_t close = value.find(']');
    if (close == std::string::npos) return "";
    portColon = close + 1 < value.size() ? close + 1 : std::string::npos;
  }
  if (portColon == std::string::npos) return value;
  if (value[portColon] != ':' || !allDigits(value.substr(portColon + 1))) return "";
  return value.substr(0, portColon);
}

}  // namespace

HostPolicy::HostPolicy(const std::string& allowedHosts, const std::string& machineName) {
  std::string own = asciiLowerCase(machineName);
  if (isHostName(own)) names_.push_back(own);
  for (const std::string& entry : splitList(allowedHosts)) {
    if (entry.empty()) continue;
    if (isHostName(asciiLowerCase(entry))) {
      names_.push_back(asciiLowerCase(entry));
    } else {
      ignored_.push_back(entry);
    }
  }
}

bool HostPolicy::admits(const HttpRequest& request) const {
  int count = request.headerCount("Host");
  if (count == 0) return true;
  return count == 1 && admitsHost(*request.header("Host"));
}

bool HostPolicy::admitsHost(const std::string& field) const {
  std::string host = hostPart(field);
  if (host.empty()) return false;
  if (isIPv4Literal(host) || isIPv6Literal(host)) return true;
  if (host == "localhost" || endsWith(host, ".localhost")) return true;
  for (const std::string& name : names_) {
    if (host == name) return true;
  }
  return false;
}
