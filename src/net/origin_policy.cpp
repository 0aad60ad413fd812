/*
 * Turns the allowed-origins setting into scheme, host and port patterns and checks a request's
 * Origin against them. The constructor and allows both go through parse, so a configured entry and
 * a browser's header are lower-cased and lose the default port the same way before matches
 * compares them. Only configured entries may carry the "*." wildcard. The constructor starts
 * closed, unlike the default one, so only what the setting lists gets in.
 */
#include "net/origin_policy.h"

#include <cstddef>

#include "text/trim.h"

namespace {

bool isSchemeCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

bool isHostCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
}

bool allDigits(const std::string& text) {
  // Five digits at most keeps a port within 99999, and an empty port after a colon is refused.
  if (text.empty() || text.size() > 5) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool isDefaultPort(const std::string& scheme, const std::string& port) {
  return (scheme == "http" && port == "80") || (scheme == "https" && port == "443");
}

bool validHost(const std::string& host) {
  if (host.empty()) return false;
  // A bracketed literal is checked only for hex digits, colons and dots between the brackets; "[]"
  // fails the size test.
  if (host.front() == '[') {  // an IPv6 literal
    if (host.back() != ']' || host.size() < 3) return false;
    for (std::size_t i = 1; i + 1 < host.size(); ++i) {
      char c = host[i];
      bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
      if (!hex && c != ':' && c != '.') return false;
    }
    return true;
  }
  for (char c : host) {
    if (!isHostCharacter(c)) return false;
  }
  // A leading or trailing dot is refused, so "example.org." does not pass as "example.org".
  return host.front() != '.' && host.back() != '.';
}

}  // namespace

OriginPolicy::OriginPolicy(const std::string& allowedOrigins) : open_(false) {
  for (const std::string& entry : splitList(allowedOrigins)) {
    if (entry.empty()) continue;
    if (entry == "*") {
      open_ = true;
    } else if (entry == "null") {
      allowsNull_ = true;
    } else {
      // A configured origin may carry the path's slash; a browser's never does.
      std::string text = entry.back() == '/' ? entry.substr(0, entry.size() - 1) : entry;
      Pattern pattern;
      if (parse(text, true, pattern)) {
        patterns_.push_back(pattern);
      } else {
        ignored_.push_back(entry);
      }
    }
  }
}

bool OriginPolicy::parse(const std::string& text, bool wildcardAllowed, Pattern& pattern) {
  std::string origin = asciiLowerCase(text);
  std::size_t separator = origin.find("://");
  // With no scheme, as in "://host" or a bare "host", the entry is no origin.
  if (separator == std::string::npos || separator == 0) return false;
  pattern.scheme = origin.substr(0, separator);
  for (char c : pattern.scheme) {
    if (!isSchemeCharacter(c)) return false;
  }
  std::string authority = origin.substr(separator + 3);
  if (wildcardAllowed && authority.compare(0, 2, "*.") == 0) {
    pattern.subdomains = true;
    authority.erase(0, 2);
  }
  // The port follows the last colon, unless that colon is inside an IPv6 literal.
  std::size_t colon = authority.rfind(':');
  // For "[::1]:8080" the last colon follows the bracket, so the port is 8080; for "[::1]" a
  // bracket follows the last colon, so there is no port.
  if (colon != std::string::npos && authority.find(']', colon) == std::string::npos) {
    pattern.port = authority.substr(colon + 1);
    authority.erase(colon);
    if (!allDigits(pattern.port)) return false;
    if (isDefaultPort(pattern.scheme, pattern.port)) pattern.port.clear();
  }
  pattern.host = authority;
  // A wildcard over an IPv6 literal is refused: a literal has no subdomains.
  return validHost(pattern.host) && !(pattern.subdomains && pattern.host.front() == '[');
}

bool OriginPolicy::allows(const std::string& origin) const {
  if (open_) return true;
  // "null" is checked before parse, which would refuse it for having no scheme.
  if (origin == "null") return allowsNull_;
  Pattern asked;
  if (!parse(origin, false, asked)) return false;
  for (const Pattern& pattern : patterns_) {
    if (matches(pattern, asked)) return true;
  }
  return false;
}

bool OriginPolicy::matches(const Pattern& pattern, const Pattern& origin) const {
  if (pattern.scheme != origin.scheme || pattern.port != origin.port) return false;
  if (!pattern.subdomains) return pattern.host == origin.host;
  // "*.example.org" takes "a.example.org" and "a.b.example.org", never
  // "example.org" itself nor "badexample.org".
  const std::string suffix = "." + pattern.host;
  return origin.host.size() > suffix.size() &&
         origin.host.compare(origin.host.size() - suffix.size(), suffix.size(), suffix) == 0;
}
