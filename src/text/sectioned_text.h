// The one reader of the configuration text: "[section]" lines and
// "key = value" lines. Its two users, the settings loader and the logger's
// own reading, differ in what a comment is, so each says which rule it
// wants; what a value means (the boolean words, numbers) stays with them.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>

enum class CommentRule {
  // A line whose first non-blank is '#' is skipped; a '#' later in a line
  // is part of it.
  WholeLine,
  // A '#' anywhere ends the line.
  FromHash,
};

// Called for each "key = value" line, with the latest section ("" before
// the first) and the key and value trimmed.
using SectionedEntry = std::function<void(const std::string& section, const std::string& key,
                                          const std::string& value)>;

// Reads `in` to its end. Blank lines and lines without '=' are skipped;
// a line is a section when, trimmed, it starts with '[' and ends with ']'.
void readSectionedText(std::istream& in, CommentRule comments, const SectionedEntry& entry);
