// Reading log output back in tests: lines split, timestamps checked and cut.
#pragma once

#include <cctype>
#include <string>
#include <vector>

namespace testsupport {

// The line end a text-mode stream (the log file, the PID file) writes.
#ifdef _WIN32
constexpr const char* kTextLineEnd = "\r\n";
#else
constexpr const char* kTextLineEnd = "\n";
#endif

// Lines without their line end (kTextLineEnd or a bare "\n").
inline std::vector<std::string> splitLines(const std::string& text) {
  const std::string crlf = "\r\n";
  const bool textModeCR = std::string(kTextLineEnd) == crlf;
  std::vector<std::string> lines;
  std::string::size_type start = 0;
  while (start < text.size()) {
    std::string::size_type end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string::size_type length = end - start;
    if (textModeCR && end < text.size() && length > 0 && text[end - 1] == '\r') --length;
    lines.push_back(text.substr(start, length));
    start = end + 1;
  }
  return lines;
}

// True when the line starts with "YYYY-MM-DD HH:MM:SS.mmm ".
inline bool hasTimestamp(const std::string& line) {
  const std::string shape = "dddd-dd-dd dd:dd:dd.ddd ";
  if (line.size() < shape.size()) return false;
  for (std::string::size_type i = 0; i < shape.size(); ++i) {
    bool digit = std::isdigit(static_cast<unsigned char>(line[i])) != 0;
    if (shape[i] == 'd' ? !digit : line[i] != shape[i]) return false;
  }
  return true;
}

// "[LEVEL] message" for every timestamped line; an empty line stays empty,
// any other line is kept whole behind "?" so that a test sees it.
inline std::vector<std::string> stripTimestamps(const std::string& text) {
  std::vector<std::string> result;
  for (const std::string& line : splitLines(text)) {
    if (line.empty()) {
      result.push_back("");
    } else if (hasTimestamp(line)) {
      result.push_back(line.substr(24));
    } else {
      result.push_back("?" + line);
    }
  }
  return result;
}

}  // namespace testsupport
