/*
 * Finds where JSON values end by scanning bytes. jsonValueEnd chooses among jsonStringEnd,
 * nestedEnd and bareEnd by the value's first byte, and nestedEnd passes each quoted string to
 * jsonStringEnd so that brackets inside strings are not counted.
 */
#include "log/json_scan.h"

namespace {

bool isJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::size_t nestedEnd(const std::string& text, std::size_t at) {
  std::size_t depth = 0;
  while (at < text.size()) {
    const char c = text[at];
    if (c == '"') {
      at = jsonStringEnd(text, at);
      continue;
    }
    // Both bracket kinds share one depth, so "[1}" closes at the brace. In {"a":[1,"]"]} the
    // quoted ] is skipped, and depth reaches zero at the final brace.
    if (c == '{' || c == '[') {
      ++depth;
    } else if ((c == '}' || c == ']') && --depth == 0) {
      return at + 1;
    }
    ++at;
  }
  return text.size();
}

std::size_t bareEnd(const std::string& text, std::size_t at) {
  std::size_t end = text.find_first_of(",}]", at);
  if (end == std::string::npos) end = text.size();
  while (end > at && isJsonSpace(text[end - 1])) --end;
  return end;
}

}  // namespace

std::size_t skipJsonSpace(const std::string& text, std::size_t at) {
  while (at < text.size() && isJsonSpace(text[at])) ++at;
  return at;
}

std::size_t jsonStringEnd(const std::string& text, std::size_t at) {
  for (++at; at < text.size(); ++at) {
    // A backslash skips the byte after it, so an escaped quote does not close the string.
    if (text[at] == '\\') {
      ++at;
    } else if (text[at] == '"') {
      return at + 1;
    }
  }
  return text.size();
}

std::size_t jsonValueEnd(const std::string& text, std::size_t at) {
  if (at >= text.size()) return at;
  if (text[at] == '"') return jsonStringEnd(text, at);
  if (text[at] == '{' || text[at] == '[') return nestedEnd(text, at);
  return bareEnd(text, at);
}
