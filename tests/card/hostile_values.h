// The 50 actions and a table of hostile request values, shared by the
// in-process and the end-to-end tests.
#pragma once

#include <string>

namespace cardtest {

inline const char* const kActions[] = {
    "readIDCard", "readIDCardEX", "cpuPowerOn", "cpuPowerOff", "cpuApdu", "cpuReset",
    "mcardPowerOn", "mcardRun", "magRead", "magWrite", "cardM1Find", "cardM1Auth",
    "cardM1Read", "cardM1BatchRead", "cardM1Write", "cardM1Inc", "cardM1Dec", "cardM1Restore",
    "cardM1Transfer", "cardM1ReadValue", "cardM1InitValue", "card44PowerOn", "card44PowerOff",
    "card44Read", "card44Write", "card44AuthPIN", "card44EditPIN", "card44AuthNum",
    "card44ReadPro", "card44WritePro", "card15693Find", "card15693Read", "card15693Write",
    "card15693WriteAFI", "card15693LockAFI", "card15693WriteDSFID", "card15693LockDSFID",
    "card15693Lock", "card15693Info", "version", "serialNum", "closeAnt", "openAnt", "beep",
    "readBankNO", "readSci", "openPort", "closePort", "voice", "getCapabilities"};

inline const char* const kFields[] = {"_tflag", "addr", "data", "key", "keyType", "type", "offset",
                               "size", "numValue", "numInit", "apdu", "text", "port", "page",
                               "afidsiddata", "startAddr", "batchSize", "track1"};

// Raw JSON value texts, exactly as a client might send them (some are not
// even valid JSON).
inline const char* const kValues[] = {
    R"("a\"b")",                  // escaped quote: the field reads up to the backslash
    R"("back\\slash\\")",
    "\"ctl\x01\x02\x1f\ttab\nline\"",
    "\"bad\xff\xfe utf8 \xe4\xb8\"",
    "\"\xed\xa0\x80 surrogate \xc0\xaf overlong\"",
    "99999999999999999999999",
    "-99999999999999999999999",
    "1.2.3",
    "--",
    "-",
    R"("12")",
    "12",
    "true",
    "null",
    "{}",
    R"("")",
    R"("</script><b>x</b>")",
    R"("FFFFFFFFFFFF")",
    R"("1e400")",                 // a number no double holds: echoed as a string
};

// {"_act":action, every field: value}
inline std::string hostileRequest(const char* action, const char* value) {
  std::string request = std::string("{\"_act\":\"") + action + "\"";
  for (const char* field : kFields) request += std::string(",\"") + field + "\":" + value;
  return request + "}";
}

}  // namespace cardtest
