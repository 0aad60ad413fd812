/*
 * Tests trim and readSectionedText. The read helper flattens each callback into
 * "section|key|value", so whole results compare as vectors in callback order. The cases show that
 * lines without '=' are dropped, "[]" returns to the empty section, and an unclosed "[two" leaves
 * the section empty.
 */
#include "text/sectioned_text.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "text/trim.h"

namespace {

// "section|key|value" for each entry the reader gives.
std::vector<std::string> read(const std::string& text, CommentRule comments) {
  std::vector<std::string> entries;
  std::istringstream in(text);
  readSectionedText(
      in, comments,
      [&entries](const std::string& section, const std::string& key, const std::string& value) {
        entries.push_back(section + "|" + key + "|" + value);
      });
  return entries;
}

using Entries = std::vector<std::string>;

}  // namespace

TEST(TrimTest, Table) {
  EXPECT_EQ(trim(""), "");
  EXPECT_EQ(trim(" \t\r\n"), "");
  EXPECT_EQ(trim("  a b \r"), "a b");
  EXPECT_EQ(trim("\na\t"), "a");
  // Vertical tab and form feed survive trimming.
  EXPECT_EQ(trim("\va\f"), "\va\f");  // only space, tab, CR and LF are blanks
}

TEST(SectionedTextTest, SectionsKeysAndValues) {
  const std::string text =
      "top = 1\n"
      "  [ one ]  \r\n"
      " key =  value with = sign \r\n"
      "no equals sign\n"
      "\n"
      "=empty key\n"
      "[]\n"
      "empty = \n"
      "[two\n"
      "after = broken header\n";
  // Blanks inside the brackets belong to the section's name.
  const Entries expected = {"|top|1", " one |key|value with = sign", " one ||empty key", "|empty|",
                            "|after|broken header"};
  // The text has no '#', so both rules must agree.
  EXPECT_EQ(read(text, CommentRule::WholeLine), expected);
  EXPECT_EQ(read(text, CommentRule::FromHash), expected);
}

TEST(SectionedTextTest, TheTwoCommentRules) {
  const std::string text =
      "# whole line\n"
      "   # indented\n"
      "[a#b]\n"
      "path = c:/x#1 # note\n"
      "#[hidden]\n"
      "k = v\n";
  // WholeLine drops only lines starting with '#', keeping '#' elsewhere. FromHash cuts at the
  // first '#', so "[a#b]" becomes the unclosed "[a" and the path is trimmed to "c:/x".
  EXPECT_EQ(read(text, CommentRule::WholeLine), (Entries{"a#b|path|c:/x#1 # note", "a#b|k|v"}));
  EXPECT_EQ(read(text, CommentRule::FromHash), (Entries{"|path|c:/x", "|k|v"}));
}
