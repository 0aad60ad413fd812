// 4442/4428 memory cards: answered with fixed sample data built from the
// request; the library is neither checked nor called.
#include "card/action_support.h"
#include "card/card_reader_processor.h"

namespace {

// Every reply names the card type: info "<type><info>", retData
// {"type":"<type>" followed by `rest`.
Outcome typed(const Request& request, const char* info, const std::string& rest) {
  // The type text is used twice: raw as the prefix of info, and JSON-quoted as retData's first
  // member. For example, type "4442" with info "卡上电成功" gives info "4442卡上电成功". Every caller's
  // `rest` closes the object with "}".
  const std::string type = request.field("type");
  return card::ok(type + info, "{\"type\":" + jsonString(type) + rest);
}

// offset and size are echoed back through echoNumericSlot. Nothing is read from a card or checked
// against one.
std::string offsetAndSize(const Request& request) {
  return ",\"offset\":" + echoNumericSlot(request.slot("offset")) +
         ",\"size\":" + echoNumericSlot(request.slot("size"));
}

}  // namespace

Outcome CardReaderProcessor::card44PowerOn(const Request& request) {
  // The ATR is built from the type, not read from a card: type "4442" gives "3B04444200". The type
  // is escaped so it stays valid inside the JSON string.
  const std::string atr = "3B04" + jsonEscape(request.field("type")) + "00";
  return typed(request, "卡上电成功", ",\"powered\":true,\"atr\":\"" + atr + "\"}");
}

Outcome CardReaderProcessor::card44PowerOff(const Request& request) {
  return typed(request, "卡下电成功", ",\"powered\":false}");
}

// The data is a fixed run of FF bytes, whatever offset and size ask for.
Outcome CardReaderProcessor::card44Read(const Request& request) {
  return typed(request, "卡读取成功",
               offsetAndSize(request) + ",\"data\":\"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF\"}");
}

Outcome CardReaderProcessor::card44Write(const Request& request) {
  return typed(request, "卡写入成功", offsetAndSize(request) + ",\"written\":true}");
}

// No PIN is looked at. Authentication always succeeds and reports three attempts left.
Outcome CardReaderProcessor::card44AuthPIN(const Request& request) {
  return typed(request, "卡PIN认证成功", ",\"authenticated\":true,\"remainingAttempts\":3}");
}

Outcome CardReaderProcessor::card44EditPIN(const Request& request) {
  return typed(request, "卡PIN修改成功", ",\"pinChanged\":true}");
}

Outcome CardReaderProcessor::card44AuthNum(const Request& request) {
  return typed(request, "卡认证数查询成功", ",\"authNumber\":3,\"remainingAttempts\":3}");
}

Outcome CardReaderProcessor::card44ReadPro(const Request& request) {
  // Like card44Read, this returns fixed data and only echoes the range it was asked for.
  return typed(request, "卡保护数据读取成功",
               offsetAndSize(request) +
                   ",\"data\":\"00112233445566778899AABBCCDDEEFF\",\"protected\":true}");
}

Outcome CardReaderProcessor::card44WritePro(const Request& request) {
  return typed(request, "卡保护数据写入成功",
               offsetAndSize(request) + ",\"written\":true,\"protected\":true}");
}
