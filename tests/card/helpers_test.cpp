// The protocol's shared helpers: request fields, envelope, hex, decimal
// conversions, JSON text escaping.
#include <gtest/gtest.h>

#include <climits>
#include <stdexcept>
#include <string>
#include <vector>

#include "card/conversions.h"
#include "card/envelope.h"
#include "card/hex.h"
#include "card/json_text.h"
#include "card/request.h"
#include "card/request_fields.h"
#include "reply_check.h"

namespace {

// One table row: the request text, the key to look up, the text the reader should return, and
// whether that value was written inside quotes.
struct FieldCase {
  const char* request;
  const char* key;
  const char* text;
  bool quoted;
};

// The reader stops at a blank before the colon and at a line break, but skips blanks and tabs
// after the colon. A bare number is read only up to its exponent, so -1.5e3 gives "-1.5". A key
// inside a nested object still counts, so the first "addr" by position wins. A quoted empty value
// and a missing key both give empty text; only `quoted` tells them apart.
const FieldCase kFieldCases[] = {
    {R"({"_act":"beep","_tflag":42})", "_tflag", "42", false},
    {R"({"_act":"beep","_tflag":42})", "_act", "beep", true},
    {R"({"_act" : "beep"})", "_act", "", false},  // blank before the colon
    {R"({"_act": 	"beep"})", "_act", "beep", true},  // blanks and tabs skipped
    {"{\"_act\":\n\"beep\"}", "_act", "", false},  // line breaks are not
    {R"({"_tflag":-1.5e3})", "_tflag", "-1.5", false},
    {R"({"_tflag":+7})", "_tflag", "", false},
    {R"({"_tflag":true})", "_tflag", "", false},
    {R"({"_tflag":null})", "_tflag", "", false},
    {R"({"key":"abc)", "key", "", false},  // no closing quote
    {R"({"_tflag":)", "_tflag", "", false},  // end of text
    {R"({"outer":{"addr":"7"},"addr":"9"})", "addr", "7", true},
    {R"({"data":"a\"b"})", "data", "a\\", true},  // escapes are not interpreted
    {R"({"_act":123})", "_act", "123", false},
    {R"({"addr":""})", "addr", "", true},
    {R"({"other":1})", "addr", "", false},
    {"", "_act", "", false},
};

// getRequestField must give the same text as readRequestField, without the quoted flag.
TEST(RequestFields, ReadsTheFirstOccurrenceByTextSearch) {
  for (const FieldCase& c : kFieldCases) {
    RequestField f = readRequestField(c.request, c.key);
    EXPECT_EQ(f.text, c.text) << c.request;
    EXPECT_EQ(f.quoted, c.quoted) << c.request;
    EXPECT_EQ(getRequestField(c.request, c.key), c.text) << c.request;
  }
}

// A request read once answers every field as the text search does.
TEST(RequestFields, ARequestReadsAsTheTextSearchDoes) {
  // Each case is parsed once into a Request. Its action, tag, field and slot must each match a
  // fresh text search of the same request, including the cases where the search finds nothing.
  for (const FieldCase& c : kFieldCases) {
    const std::string text = c.request;
    const Request request(text);
    EXPECT_EQ(request.action(), getRequestField(text, "_act")) << text;
    EXPECT_EQ(request.tag(), echoTag(readRequestField(text, "_tflag"))) << text;
    EXPECT_EQ(request.field(c.key), c.text) << text;
    EXPECT_EQ(request.slot(c.key).text, c.text) << text;
    EXPECT_EQ(request.slot(c.key).quoted, c.quoted) << text;
  }
}

// A slot is echoed bare only if its text is a JSON number that a double can hold, whether or not
// it was quoted. Anything else becomes an escaped JSON string, so "007", "1.2.3" and overflowing
// exponents end up quoted. Underflow such as 1e-400 reads as 0, which still fits, so it stays
// bare.
TEST(RequestFields, NumericSlotsStayValidJson) {
  struct Case {
    RequestField field;
    std::string echoed;
  } cases[] = {
      {{"42", false}, "42"},
      {{"-1.5", false}, "-1.5"},
      {{"42", true}, "42"},  // "addr":"4" has always come back as "address":4
      {{"1.2.3", false}, "\"1.2.3\""},
      {{"-", false}, "\"-\""},
      {{"007", false}, "\"007\""},
      {{"", false}, "\"\""},  // missing
      {{"a\\", true}, "\"a\\\\\""},
      // Beyond what a double holds: strict parsers would refuse the whole reply.
      {{"1e400", true}, "\"1e400\""},
      {{"-0.5E+309", true}, "\"-0.5E+309\""},
      {{std::string(400, '9'), false}, "\"" + std::string(400, '9') + "\""},
      {{"0.001e310", true}, "0.001e310"},  // 1e307
      {{"123.4e305", true}, "123.4e305"},  // 1.234e307
      {{"1e-400", true}, "1e-400"},        // reads as 0
      {{"0.000e99999", true}, "0.000e99999"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(echoNumericSlot(c.field), c.echoed) << c.field.text;
    // Each echo is placed inside an array and parsed, which proves it is valid JSON on its own.
    cardtest::parseReply("[" + echoNumericSlot(c.field) + "]");
  }
  // An empty unquoted tag echoes as empty text, and buildResponse then leaves out `_tflag`
  // altogether.
  EXPECT_EQ(echoTag({"", false}), "");  // no tag: no `_tflag` at all
  EXPECT_EQ(echoTag({"abc", true}), "\"abc\"");
}

// The fields always come in this order: `_act`, `_tflag`, code, info, functionName, retData.
// `_tflag` appears only when the tag text is non-empty, and its text is put in as given. retData
// appears only when non-empty. A last argument of -1 adds no `_more`; 0 or 1 is inserted before
// the last closing brace of retData.
TEST(Envelope, FieldOrderTagResultAndMore) {
  EXPECT_EQ(buildResponse("beep", 0, "ok", "", "", -1),
            R"({"_act":"beep","code":0,"info":"ok","functionName":"beep"})");
  EXPECT_EQ(buildResponse("beep", 0, "ok", R"({"a":1})", "42", -1),
            R"({"_act":"beep","_tflag":42,"code":0,"info":"ok","functionName":"beep","retData":{"a":1}})");
  EXPECT_EQ(buildResponse("x", -5, "i", R"({"a":1})", "", 0),
            R"({"_act":"x","code":-5,"info":"i","functionName":"x","retData":{"a":1,"_more":0}})");
  // _more goes before the last brace only.
  EXPECT_EQ(buildResponse("x", 0, "i", R"({"b":{"c":1}})", "", 1),
            R"({"_act":"x","code":0,"info":"i","functionName":"x","retData":{"b":{"c":1},"_more":1}})");
  // No brace, nothing inserted.
  EXPECT_EQ(buildResponse("x", 0, "i", "[1]", "", 1),
            R"({"_act":"x","code":0,"info":"i","functionName":"x","retData":[1]})");
  // The fixed texts come out byte for byte.
  EXPECT_EQ(buildResponse("error", 400, "Missing _act parameter", "", "9", -1),
            R"({"_act":"error","_tflag":9,"code":400,"info":"Missing _act parameter","functionName":"error"})");
}

// Quotes and backslashes in the action come back unchanged after parsing. In info, \x01 survives
// through its escape, and the invalid byte \xFF becomes U+FFFD.
TEST(Envelope, ActionAndInfoAreEscaped) {
  const std::string reply = buildResponse("a\"b\\", 404, "Unknown action: a\"b\\\x01\xFF", "", "", -1);
  nlohmann::json j = cardtest::parseReply(reply);
  EXPECT_EQ(j["_act"], "a\"b\\");
  EXPECT_EQ(j["functionName"], "a\"b\\");
  EXPECT_EQ(j["info"], "Unknown action: a\"b\\\x01\xEF\xBF\xBD");
}

// Bytes are written as two uppercase hex digits each, and only the given count of bytes is used.
TEST(Hex, BothDirections) {
  const unsigned char bytes[] = {0x00, 0xAB, 0x7F};
  EXPECT_EQ(bytesToHex(bytes, 2), "00AB");
  EXPECT_EQ(bytesToHex(bytes, 0), "");
  EXPECT_EQ(bytesToHex(bytes, 3), "00AB7F");

  // Spaces are dropped and the rest is read in pairs. A pair is read as a signed number, cut to
  // its low byte, so "-1" gives 0xFF and "ZZ" gives 0. A tab is not dropped: "\tF" stays one pair,
  // and the number read skips the tab.
  struct Case {
    const char* text;
    std::vector<unsigned char> bytes;
  } cases[] = {
      {"0A 1b c", {0x0A, 0x1B}},  // blanks removed, lone last digit dropped
      {"ZZ", {0x00}},
      {"F-", {0x0F}},  // second character not a digit: the first alone
      {"+F", {0x0F}},
      {"-1", {0xFF}},  // low byte of -1
      {"\tF", {0x0F}},
      {"A", {}},
      {"", {}},
      {"00A4 0400", {0x00, 0xA4, 0x04, 0x00}},
  };
  for (const Case& c : cases) EXPECT_EQ(hexToBytes(c.text), c.bytes) << c.text;

  // Only hex digits and spaces pass this check, so an "x" or a tab fails it.
  EXPECT_TRUE(isPlainHex("00 aB ff"));
  EXPECT_FALSE(isPlainHex("0x12"));
  EXPECT_FALSE(isPlainHex("12\t34"));
}

// Leading whitespace and one sign are accepted, and the read stops at the first non-digit. Text
// with no digits gives 0, and values past the int range clamp to INT_MAX or INT_MIN. "0xE0" gives
// 0 because the read stops at the x.
TEST(Conversions, LenientNeverFails) {
  struct Case {
    const char* text;
    int value;
  } cases[] = {
      {"", 0},         {"abc", 0},       {"  42abc", 42},         {"\n\t5", 5},
      {"-7", -7},      {"+8", 8},        {"--5", 0},              {"0xE0", 0},
      {"2147483647", INT_MAX},           {"-2147483648", INT_MIN},
      {"99999999999", INT_MAX},          {"-99999999999", INT_MIN},
  };
  for (const Case& c : cases) EXPECT_EQ(toIntLenient(c.text), c.value) << c.text;
}

// Trailing text after the digits is accepted. Text with no digits and values outside the int range
// throw, and the exact exception messages are pinned here.
TEST(Conversions, StrictThrowsWithTheFixedTexts) {
  EXPECT_EQ(toIntStrict("42"), 42);
  EXPECT_EQ(toIntStrict(" -2147483648x"), INT_MIN);
  EXPECT_EQ(toIntStrict("224"), 224);
  for (const char* text : {"", "abc", "E0", "+", " -"}) {
    try {
      toIntStrict(text);
      ADD_FAILURE() << "no exception for '" << text << "'";
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "invalid stoi argument");
    }
  }
  for (const char* text : {"2147483648", "-2147483649", "99999999999999999999999"}) {
    try {
      toIntStrict(text);
      ADD_FAILURE() << "no exception for '" << text << "'";
    } catch (const std::out_of_range& e) {
      EXPECT_STREQ(e.what(), "stoi argument out of range");
    }
  }
}

TEST(JsonText, EscapesAndRepairs) {
  EXPECT_EQ(jsonEscape("未加载动态库"), "未加载动态库");
  EXPECT_EQ(jsonEscape("a\"b\\c"), "a\\\"b\\\\c");
  EXPECT_EQ(jsonEscape(std::string("\x01\n\t\x1f\x7f", 5)), "\\u0001\\n\\t\\u001F\x7f");
  EXPECT_EQ(jsonEscape("\xFF"), "\xEF\xBF\xBD");
  EXPECT_EQ(jsonEscape("\xE4\xB8"), "\xEF\xBF\xBD");        // cut short: one replacement
  EXPECT_EQ(jsonEscape("\xE4\xB8x"), "\xEF\xBF\xBDx");
  EXPECT_EQ(jsonEscape("\xF0\x9F\x98\x80"), "\xF0\x9F\x98\x80");  // 4-byte sequence kept
  // Overlong forms, surrogates and code points past U+10FFFF never get through.
  for (const char* bad : {"\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE0\x80\xAF"}) {
    const std::string out = jsonEscape(bad);
    EXPECT_TRUE(cardtest::isValidUtf8(out)) << out;
    cardtest::parseReply("\"" + out + "\"");
  }
  // The JSON number grammar is applied: no leading plus, no leading zero before another digit,
  // digits on both sides of the point, and digits after an exponent.
  EXPECT_TRUE(isJsonNumber("-0.5e+3"));
  for (const char* no : {"", "-", "01", "1.", ".5", "1e", "+1", "1.2.3"}) {
    EXPECT_FALSE(isJsonNumber(no)) << no;
  }
}

}  // namespace
