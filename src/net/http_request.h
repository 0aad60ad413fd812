// The head of an HTTP/1.1 request (RFC 9112): the request line and the
// header fields, read by name without regard to case, as proxies and HTTP/2
// front ends may lower-case them.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct HttpRequest {
  std::string method;
  std::string target;
  std::string version;  // "HTTP/1.1"
  // Names as sent; values without surrounding blanks. In the order received.
  std::vector<std::pair<std::string, std::string>> headers;

  // The first field of that name, or null.
  const std::string* header(const std::string& name) const;
  // Whether any field of that name lists `token` among its comma-separated
  // elements (case-insensitive), as in "Connection: keep-alive, Upgrade".
  bool headerHasToken(const std::string& name, const std::string& token) const;
  // How many fields of that name there are.
  int headerCount(const std::string& name) const;
};

// Parses `head`, the bytes up to and including the blank line. False when
// the request line is not "METHOD SP TARGET SP HTTP/x.y", a field line has
// no name and colon, or a line ends in anything but CRLF.
bool parseHttpRequest(const std::string& head, HttpRequest& request);

bool equalsIgnoringCase(const std::string& a, const std::string& b);
