/*
 * Reads the stream line by line, drops comments by the caller's rule, keeps the latest "[section]"
 * header, and passes each line holding '=' to the callback as a section, key and value.
 */
#include "text/sectioned_text.h"

#include <istream>

#include "text/trim.h"

void readSectionedText(std::istream& in, CommentRule comments, const SectionedEntry& entry) {
  std::string section;
  std::string line;
  while (std::getline(in, line)) {
    if (comments == CommentRule::FromHash) {
      line = trim(line.substr(0, line.find('#')));
      if (line.empty()) continue;
    } else {
      line = trim(line);
      if (line.empty() || line.front() == '#') continue;
    }
    if (line.front() == '[' && line.back() == ']') {
      section = line.substr(1, line.size() - 2);
      continue;
    }
    std::string::size_type equals = line.find('=');
    if (equals == std::string::npos) continue;
    // Splits at the first '=' only, so "a = b = c" gives key "a" and value "b = c", and "= v"
    // gives an empty key.
    entry(section, trim(line.substr(0, equals)), trim(line.substr(equals + 1)));
  }
}
