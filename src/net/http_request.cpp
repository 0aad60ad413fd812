/*
 * Splits a request head into CRLF-terminated lines, reads the first as the request line and each
 * later one as a field, and stops at the empty line. HttpRequest keeps its fields in arrival
 * order. Its lookups are linear scans that compare names with ASCII case folding, so header
 * returns the first match while headerCount and headerHasToken look at every field of that name.
 */
#include "net/http_request.h"

#include <cstddef>

namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string trimBlanks(const std::string& text, std::size_t begin, std::size_t end) {
  while (begin < end && isBlank(text[begin])) ++begin;
  while (end > begin && isBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// A field name is a token: no blanks, no separators, no controls.
bool isTokenCharacter(char c) {
  static const char kSeparators[] = "()<>@,;:\\\"/[]?={} \t";
  // Bytes up to 0x20 cover the controls and the space; bytes from 0x7F cover DEL and every
  // non-ASCII byte.
  if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7F) return false;
  for (const char* s = kSeparators; *s; ++s) {
    if (c == *s) return false;
  }
  return true;
}

bool parseRequestLine(const std::string& line, HttpRequest& request) {
  std::size_t first = line.find(' ');
  if (first == std::string::npos || first == 0) return false;
  std::size_t second = line.find(' ', first + 1);
  // second == first + 1 is an empty target, as in "GET  HTTP/1.1".
  if (second == std::string::npos || second == first + 1) return false;
  request.method = line.substr(0, first);
  request.target = line.substr(first + 1, second - first - 1);
  // Everything after the second space, so a third space lands in the version and fails its length
  // check; "GET / HTTP/1.1" gives GET, / and HTTP/1.1.
  request.version = line.substr(second + 1);
  for (char c : request.method) {
    if (!isTokenCharacter(c)) return false;
  }
  return request.version.size() == 8 && request.version.compare(0, 5, "HTTP/") == 0;
}

bool parseFieldLine(const std::string& line, HttpRequest& request) {
  std::size_t colon = line.find(':');
  if (colon == std::string::npos || colon == 0) return false;
  for (std::size_t i = 0; i < colon; ++i) {
    if (!isTokenCharacter(line[i])) return false;
  }
  // The name is kept as sent; a blank before the colon already failed the token check.
  request.headers.emplace_back(line.substr(0, colon), trimBlanks(line, colon + 1, line.size()));
  return true;
}

}  // namespace

bool equalsIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

const std::string* HttpRequest::header(const std::string& name) const {
  for (const auto& field : headers) {
    if (equalsIgnoringCase(field.first, name)) return &field.second;
  }
  return nullptr;
}

int HttpRequest::headerCount(const std::string& name) const {
  int count = 0;
  for (const auto& field : headers) {
    if (equalsIgnoringCase(field.first, name)) ++count;
  }
  return count;
}

bool HttpRequest::headerHasToken(const std::string& name, const std::string& token) const {
  for (const auto& field : headers) {
    if (!equalsIgnoringCase(field.first, name)) continue;
    const std::string& value = field.second;
    std::size_t begin = 0;
    // The <= lets a trailing empty element be compared too: "a," yields "a" and then "".
    while (begin <= value.size()) {
      std::size_t comma = value.find(',', begin);
      std::size_t end = comma == std::string::npos ? value.size() : comma;
      if (equalsIgnoringCase(trimBlanks(value, begin, end), token)) return true;
      if (comma == std::string::npos) break;
      begin = comma + 1;
    }
  }
  return false;
}

bool parseHttpRequest(const std::string& head, HttpRequest& request) {
  // Reset first so a reused request keeps no fields from an earlier parse.
  request = HttpRequest();
  std::size_t position = 0;
  bool first = true;
  while (position < head.size()) {
    std::size_t end = head.find("\r\n", position);
    if (end == std::string::npos) return false;  // no blank line
    std::string line = head.substr(position, end - position);
    position = end + 2;
    // An empty first line means there is no request line, which fails.
    if (line.empty()) return !first;  // the blank line ends the head
    // A lone CR or LF would split a line where a proxy in front does not.
    if (line.find_first_of("\r\n") != std::string::npos) return false;
    bool ok = first ? parseRequestLine(line, request) : parseFieldLine(line, request);
    if (!ok) return false;
    first = false;
  }
  // Running out of bytes without meeting the blank line fails, an empty head included.
  return false;
}
