#include <gtest/gtest.h>

#include <string>

#include "log/log_text.h"
#include "log/repeat.h"

namespace {

std::string cutMarker(std::size_t length) {
  return " ... [cut, " + std::to_string(length) + " bytes in all]";
}

}  // namespace

TEST(EscapeForLogTest, Table) {
  const struct {
    std::string text;
    std::string logged;
  } cases[] = {
      {"read card\n2026-01-01 00:00:00.000 [INFO] Service stopped gracefully",
       "read card\\n2026-01-01 00:00:00.000 [INFO] Service stopped gracefully"},
      {"a\r\nb\tc", "a\\r\\nb\\tc"},
      {"\x1b[2J\x1b]0;title\x07", "\\x1b[2J\\x1b]0;title\\x07"},
      {std::string("id\0tail", 7), "id\\0tail"},
      {"\x01\x1f\x7f ~", "\\x01\\x1f\\x7f ~"},
      // A client's own backslash cannot pass for one of our escapes.
      {"C:\\new\\x1b\\", "C:\\\\new\\\\x1b\\\\"},
      {"读卡成功：张三 \xf0\x9f\x92\xb3", "读卡成功：张三 \xf0\x9f\x92\xb3"},
      // C1 controls in UTF-8 (CSI, NEL, first and last); NBSP is no control.
      {"\xc2\x9b" "31m\xc2\x85\xc2\x80\xc2\x9f\xc2\xa0", "\\u009b31m\\u0085\\u0080\\u009f\xc2\xa0"},
      // Bytes outside a well-formed sequence, one escape each: bytes that
      // never occur, C0/C1 leads (overlong two-byte forms), lone continuation
      // bytes, sequences cut short (also by the end of the text), three- and
      // four-byte overlong forms, surrogates, code points above U+10FFFF.
      {"\xff\xfe", "\\xff\\xfe"},
      {"\xf5\x80\x80\x80", "\\xf5\\x80\\x80\\x80"},
      {"\xc0\xaf\xc1\xbf", "\\xc0\\xaf\\xc1\\xbf"},
      {"a\x80\xbf" "b\x9b", "a\\x80\\xbfb\\x9b"},
      {"\xe8\xaf" "x\xf0\x9f\x92读\xc2", "\\xe8\\xafx\\xf0\\x9f\\x92读\\xc2"},
      {"\xe0\x80\xaf\xe0\x9f\xbf\xf0\x8f\xbf\xbf", "\\xe0\\x80\\xaf\\xe0\\x9f\\xbf\\xf0\\x8f\\xbf\\xbf"},
      {"\xed\xa0\x80\xed\xbf\xbf", "\\xed\\xa0\\x80\\xed\\xbf\\xbf"},
      {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
      // The edges of those classes are characters and stay.
      {"\xe0\xa0\x80\xed\x9f\xbf\xee\x80\x80\xf0\x90\x80\x80\xf4\x8f\xbf\xbf",
       "\xe0\xa0\x80\xed\x9f\xbf\xee\x80\x80\xf0\x90\x80\x80\xf4\x8f\xbf\xbf"},
      // A name that a viewer would show as "invoice_exe.txt".
      {"invoice_\xe2\x80\xaetxt.exe", "invoice_\\u202etxt.exe"},
      // Every direction control, then the line and paragraph separators.
      {"\xd8\x9c\xe2\x80\x8e\xe2\x80\x8f", "\\u061c\\u200e\\u200f"},
      {"\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad\xe2\x80\xae",
       "\\u202a\\u202b\\u202c\\u202d\\u202e"},
      {"\xe2\x81\xa6\xe2\x81\xa7\xe2\x81\xa8\xe2\x81\xa9", "\\u2066\\u2067\\u2068\\u2069"},
      {"a\xe2\x80\xa8" "b\xe2\x80\xa9", "a\\u2028b\\u2029"},
      // Their neighbours are ordinary characters (U+200D joins emoji).
      {"\xe2\x80\x8d\xe2\x80\xa7\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa",
       "\xe2\x80\x8d\xe2\x80\xa7\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa"},
      {"", ""},
  };
  for (const auto& c : cases) {
    const std::string logged = escapeForLog(c.text);
    EXPECT_EQ(logged, c.logged) << c.logged;
    EXPECT_EQ(logged.find_first_of(std::string("\n\r\x1b\0", 4)), std::string::npos) << c.logged;
  }
}

TEST(ClientMessageForLogTest, LongMessageIsCutWithItsLength) {
  const std::string message = R"({"act":"cardM1Write","data":")" + std::string(61440 - 31, 'A') + "\"}";
  ASSERT_EQ(message.size(), 61440u);
  const std::string logged = clientMessageForLog(message);
  EXPECT_EQ(logged, message.substr(0, kMaxLoggedMessageBytes) + " ... [cut, 61440 bytes in all]");
}

TEST(ClientMessageForLogTest, CutKeepsEscapesAndCharactersWhole) {
  const struct {
    std::string prefix;  // throws the pieces out of step with the limit
    std::string unit;
    std::string escapedUnit;
  } cases[] = {
      {"a", "\x1b", "\\x1b"},        {"ab", "读", "读"},   {"abc", "\xc2\x9b", "\\u009b"},
      {"a", "\\", "\\\\"},           {"", "\n", "\\n"},    {"abcde", "\xf0\x9f\x92\xb3", "\xf0\x9f\x92\xb3"},
      {"ab", "\xff", "\\xff"},        {"abc", "\xe2\x80\xae", "\\u202e"}, {"a", "\xe2\x80\xa8", "\\u2028"},
  };
  for (const auto& c : cases) {
    const std::string message = c.prefix + repeat(c.unit, 20000);
    const std::size_t whole = (kMaxLoggedMessageBytes - c.prefix.size()) / c.escapedUnit.size();
    EXPECT_EQ(clientMessageForLog(message), c.prefix + repeat(c.escapedUnit, whole) + cutMarker(message.size()))
        << c.escapedUnit;
  }
}

TEST(ClientMessageForLogTest, CutOnlyPastTheLimit) {
  const std::string atLimit(kMaxLoggedMessageBytes, 'x');
  EXPECT_EQ(clientMessageForLog(atLimit), atLimit);
  const std::string overLimit = atLimit + "y";
  EXPECT_EQ(clientMessageForLog(overLimit), atLimit + cutMarker(kMaxLoggedMessageBytes + 1));
}

TEST(ClientMessageForLogTest, MasksBeforeEscapingAndCutting) {
  const std::string secret(8000, 'F');
  const std::string message = "{\"key\":\"" + secret + "\",\n\"act\":\"cardM1Auth\"}";
  EXPECT_EQ(clientMessageForLog(message),
            "{\"key\":\"***\",\\n\"act\":\"cardM1Auth\"}" + cutMarker(message.size()));
}

TEST(ClientTextForLogTest, EscapesAndCutsWithoutMasking) {
  EXPECT_EQ(clientTextForLog("http://a\r\n\"key\":\"FF\""), "http://a\\r\\n\"key\":\"FF\"");
  const std::string origin = "http://" + std::string(5000, 'o');
  EXPECT_EQ(clientTextForLog(origin), origin.substr(0, kMaxLoggedMessageBytes) + cutMarker(5007));
}
