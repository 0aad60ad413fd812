/*
 * Tests maskSecrets, which masks fields in log text. Each table case pairs an input with the exact
 * masked text, and a last test feeds very long repeated inputs to show the scan reads the text
 * only once. The "key" field loses its whole value, whatever its type, even when the value is cut
 * off or missing. Personal card-holder fields are kept in part, shown only as a length, or
 * replaced whole when they cannot be measured. Look-alike names, and names that appear as values,
 * stay untouched.
 */
#include <gtest/gtest.h>

#include <string>

#include "log/log_mask.h"
#include "log/repeat.h"

// A value is found by its structure, not by the next comma or brace: the object
// {"a":[1,"}"],"b":{}} goes whole because the "}" inside a string does not end it. A value that
// never ends is masked to the end of the text and closed with a quote, so {"key":"FFFFFF becomes
// {"key":"***". A missing value, as in {"key":,"a":1}, still gets "***" written in.
TEST(MaskSecretsTest, KeyValues) {
  const struct {
    std::string message;
    std::string masked;
  } cases[] = {
      {R"({"act":"cardM1Auth","key":"FFFFFFFFFFFF","addr":4})", R"({"act":"cardM1Auth","key":"***","addr":4})"},
      {R"({"key":123456,"a":1})", R"({"key":"***","a":1})"},
      {R"({"key":true})", R"({"key":"***"})"},
      {R"({"key":null })", R"({"key":"***" })"},
      {R"({"key":"ab\"cd\\","a":"x"})", R"({"key":"***","a":"x"})"},
      {"{\"key\" \n:\t \"FFFF\" , \"a\":1}", "{\"key\" \n:\t \"***\" , \"a\":1}"},
      {R"({"key":{"a":[1,"}"],"b":{}},"c":3})", R"({"key":"***","c":3})"},
      {R"({"key":[1,[2],"]"],"c":3})", R"({"key":"***","c":3})"},
      {R"({"data":{"key":"FF"}})", R"({"data":{"key":"***"}})"},
      {R"({"key":"AA","x":[{"key":"BB"}],"key":7})", R"({"key":"***","x":[{"key":"***"}],"key":"***"})"},
      {R"({"key":"FFFFFF)", R"({"key":"***")"},
      {R"({"key":"FF\)", R"({"key":"***")"},
      {R"({"key":{"a":"b")", R"({"key":"***")"},
      {R"({"key":)", R"({"key":"***")"},
      {R"({"key":,"a":1})", R"({"key":"***","a":1})"},
      {R"({"keyType":"A","key":"FF"})", R"({"keyType":"A","key":"***"})"},
      {R"({"keyType":"A","monkey":"B"})", R"({"keyType":"A","monkey":"B"})"},
      {R"({"a":"key","b":1})", R"({"a":"key","b":1})"},
      {R"(["key" , "key"])", R"(["key" , "key"])"},
      {R"({"note":"say \"key\": 1"})", R"({"note":"say \"key\": 1"})"},
      // The request fields are found by a text search for "key": it would
      // take this value as the key, so the log must not show it.
      {R"({"a\"key":"FF"})", R"({"a\"key":"***"})"},
      {R"({"key":"x\"key":"FF"})", R"({"key":"***":"***"})"},
      {R"(act=x "key":FF)", R"(act=x "key":"***")"},
  };
  // Streaming the message makes a failure name the case that broke.
  for (const auto& c : cases) EXPECT_EQ(maskSecrets(c.message), c.masked) << c.message;
}

// ID and card numbers keep their first six and last four characters. For example, the 19-digit
// bankNumber keeps 621234 and 4567 and hides the 9 between them, while a 15-digit one goes whole
// as "***". Names and addresses become a count of characters, so the 4 Chinese characters give "<4
// chars>" although they take 12 bytes. Photo and fingerprint become their decoded size: 20 base64
// characters give "<15 bytes>" and "QwEAAA==" gives "<4 bytes>".
TEST(MaskSecretsTest, CardHolderData) {
  const struct {
    std::string message;
    std::string masked;
  } cases[] = {
      // The replies as the gateway sends them (photo and fingerprint short).
      {R"({"retData":{"document_type":"1","name":"测试样例","gender":"1","ethnic_group":"01","birth":"19900307","address":"示例省示例市演示路1号","idNumber":"999999199003070012","issuing_authority":"示例市公安局演示分局","validity_date_from":"20200101","validity_date_to":"20400101","photoBase64":"Qk02mAAAAAAAADYAAAAo","fingerprint":"QwEAAA==","extended":true}})",
       R"({"retData":{"document_type":"1","name":"<4 chars>","gender":"1","ethnic_group":"***","birth":"***","address":"<11 chars>","idNumber":"999999********0012","issuing_authority":"示例市公安局演示分局","validity_date_from":"20200101","validity_date_to":"20400101","photoBase64":"<15 bytes>","fingerprint":"<4 bytes>","extended":true}})"},
      {R"({"photoBase64":"","fingerprint":"QwE=","extended":false})",
       R"({"photoBase64":"<0 bytes>","fingerprint":"<2 bytes>","extended":false})"},
      {R"({"retData":{"bankNumber":"6200000000000005","validThru":"12/30"}})",
       R"({"retData":{"bankNumber":"620000******0005","validThru":"***"}})"},
      {R"({"bankNumber":"6212345678901234567"})", R"({"bankNumber":"621234*********4567"})"},
      {R"({"track1":"%B6200000000000005^TEST/CARDHOLDER^30121010000000000000?","track2":"6200000000000005=3012?","track3":"99?"})",
       R"({"track1":"***","track2":"***","track3":"***"})"},
      {R"({"name":"测试用户","idNumber":"990000200001010011","socialSecurityNumber":"99000000001","issueDate":"20200101","page":1})",
       R"({"name":"<4 chars>","idNumber":"990000********0011","socialSecurityNumber":"***","issueDate":"20200101","page":1})"},
      {R"({"medicalHistory":["高血压","过敏性鼻炎"],"emergencyContact":"测试联系人","emergencyPhone":"19900000000","page":2})",
       R"({"medicalHistory":"***","emergencyContact":"<5 chars>","emergencyPhone":"***","page":2})"},
      // Numbers: too short to keep a middle hidden, not plain letters and
      // digits, or bare.
      {R"({"bankNumber":"620000000000005"})", R"({"bankNumber":"***"})"},
      {R"({"idNumber":"999999 199003070012","bankNumber":"620000000000\u00300005"})",
       R"({"idNumber":"***","bankNumber":"***"})"},
      {R"({"idNumber" : 99999919900307001 , "x":1})", R"({"idNumber" : "999999*******7001" , "x":1})"},
      // Lengths count characters as sent; a block's numeric address stays.
      {R"({"name":"a\"b\u5f20\\","address":""})", R"({"name":"<5 chars>","address":"<0 chars>"})"},
      {R"({"address":4,"data":"00112233"})", R"({"address":4,"data":"00112233"})"},
      {R"({"address":-1.5e3})", R"({"address":-1.5e3})"},
      // What cannot be measured goes whole.
      {R"({"name":{"family":"张"},"address":["示例"]})", R"({"name":"***","address":"***"})"},
      {R"({"address":4"idNumber":"999999199003070012"})", R"({"address":"***"})"},
      {R"({"photoBase64":"<img>","fingerprint":"QwE==="})", R"({"photoBase64":"***","fingerprint":"***"})"},
      {R"({"idNumber":"999999199003070012)", R"({"idNumber":"***")"},
      {R"({"name":"测试)", R"({"name":"***")"},
      // A name inside a value is still a name to whoever reads the text.
      {R"({"name":"idNumber":"999999199003070012"})", R"({"name":"<8 chars>":"999999********0012"})"},
      // Names that only look alike, and names that are values, stay.
      {R"({"username":"bob","nameX":"a","Name":"b","ip_address":"1"})",
       R"({"username":"bob","nameX":"a","Name":"b","ip_address":"1"})"},
      {R"(["name","idNumber"])", R"(["name","idNumber"])"},
  };
  for (const auto& c : cases) EXPECT_EQ(maskSecrets(c.message), c.masked) << c.message;
}

// A quadratic scan would not finish these in the test's time.
TEST(MaskSecretsTest, HostileInputIsReadOnce) {
  // At 200000 repeats, a scan that started over at each match would need on the order of 10^10
  // steps.
  const std::size_t depth = 200000;
  // Each nested value opens an object that never closes, so the first key's value runs to the end
  // of the text and exactly one mask is written.
  EXPECT_EQ(maskSecrets(repeat(R"({"key":)", depth)), R"({"key":"***")");
  // A quoted name with no colon after it is not a field, so the text must come back unchanged.
  const std::string noColon = repeat("\"key\"    ", depth);
  EXPECT_EQ(maskSecrets(noColon), noColon);
  // Every backslash lies inside some masked value, so none may survive in the output.
  const std::string masked = maskSecrets(repeat(R"("key":"\"key":"\)", depth));
  EXPECT_EQ(masked.find('\\'), std::string::npos);
  // Unclosed arrays under a personal field are masked whole, like unclosed objects under "key".
  EXPECT_EQ(maskSecrets(repeat(R"({"name":[)", depth)), R"({"name":"***")");
  const std::string spaced = repeat(R"("photoBase64"   )", depth);
  EXPECT_EQ(maskSecrets(spaced), spaced);
  // The first value is the empty string closed by the very next quote, so the output must begin
  // with a zero-length name.
  EXPECT_EQ(maskSecrets(repeat(R"("name":")", depth)).rfind(R"("name":"<0 chars>")", 0), 0u);
}
