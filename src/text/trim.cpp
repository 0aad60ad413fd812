/*
 * Byte-level string helpers: trim cuts the same four blank characters everywhere, and splitList
 * reuses it on each comma-separated piece.
 */
#include "text/trim.h"

std::string trim(const std::string& text) {
  const char* blanks = " \t\r\n";
  std::string::size_type first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return "";
  std::string::size_type last = text.find_last_not_of(blanks);
  // For "  ab \n", first is 2 and last is 3, so the result is the 2 bytes "ab".
  return text.substr(first, last - first + 1);
}

std::string asciiLowerCase(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::vector<std::string> splitList(const std::string& text) {
  std::vector<std::string> entries;
  std::string::size_type begin = 0;
  for (;;) {
    std::string::size_type comma = text.find(',', begin);
    // When no comma remains, the rest of the text is the last entry, so "a," yields "a" and then
    // "".
    entries.push_back(trim(text.substr(begin, comma == std::string::npos ? std::string::npos
                                                                         : comma - begin)));
    if (comma == std::string::npos) return entries;
    begin = comma + 1;
  }
}
