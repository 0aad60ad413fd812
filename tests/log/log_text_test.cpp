#include <gtest/gtest.h>

#include <string>

#include "log/log_text.h"

namespace {

std::string repeat(const std::string& unit, std::size_t times) {
  std::string out;
  out.reserve(unit.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += unit;
  return out;
}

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
      {"读卡成功：张三", "读卡成功：张三"},
      // C1 controls in UTF-8 (CSI, NEL, first and last); NBSP is no control.
      {"\xc2\x9b" "31m\xc2\x85\xc2\x80\xc2\x9f\xc2\xa0", "\\u009b31m\\u0085\\u0080\\u009f\xc2\xa0"},
      // Invalid UTF-8 is kept as it is, a lone C2 at the end included.
      {"\xff\x9b\xe8\xaf x\xc2", "\xff\x9b\xe8\xaf x\xc2"},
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
