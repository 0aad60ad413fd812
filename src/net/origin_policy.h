// Which web pages may open a connection, from the `allowed_origins` setting:
// "*" lets every page in; otherwise a comma-separated list of origins
// ("https://desk.example.org", "http://127.0.0.1:8080"), "null", and
// "https://*.example.org" for every subdomain of one domain (not the domain
// itself), with the same scheme and port. "null" is what pages opened from
// disk send, but so can any site (a sandboxed frame, a data: URL): it is as
// open as "*" for browsers.
#pragma once

#include <string>
#include <vector>

class OriginPolicy {
 public:
  OriginPolicy() = default;  // lets every origin in
  explicit OriginPolicy(const std::string& allowedOrigins);

  bool allowsEveryOrigin() const { return open_; }
  bool allowsNull() const { return allowsNull_; }
  // `origin` is the value of a request's Origin header.
  bool allows(const std::string& origin) const;
  // Entries of the setting that are no origin and so match nothing.
  const std::vector<std::string>& ignoredEntries() const { return ignored_; }

 private:
  struct Pattern {
    std::string scheme;
    std::string host;  // without the "*." of a wildcard
    std::string port;  // empty for the scheme's default
    bool subdomains = false;
  };
  // Reads "scheme://host[:port]", lower-cased, the scheme's default port
  // dropped; "*." before the host only when `wildcardAllowed`.
  static bool parse(const std::string& text, bool wildcardAllowed, Pattern& pattern);
  bool matches(const Pattern& pattern, const Pattern& origin) const;

  bool open_ = true;
  bool allowsNull_ = false;
  std::vector<Pattern> patterns_;
  std::vector<std::string> ignored_;
};
