// 4442/4428 memory cards: answered with fixed sample data built from the
// request; the library is neither checked nor called.
#include "card/action_support.h"
#include "card/card_reader_processor.h"

namespace {

// `"type":"<type>"` and the texts that follow it in every reply.
std::string typeField(const std::string& type) { return "{\"type\":" + jsonString(type); }

std::string offsetAndSize(const std::string& request) {
  return ",\"offset\":" + echoNumericSlot(readRequestField(request, "offset")) +
         ",\"size\":" + echoNumericSlot(readRequestField(request, "size"));
}

}  // namespace

std::string CardReaderProcessor::card44PowerOn(const std::string& request, const std::string& tag) {
  card::logAction("4442/4428 Card Power On");
  const std::string type = getRequestField(request, "type");
  const std::string result =
      typeField(type) + ",\"powered\":true,\"atr\":\"3B04" + jsonEscape(type) + "00\"}";
  return card::reply("card44PowerOn", 0, type + "卡上电成功", result, tag);
}

std::string CardReaderProcessor::card44PowerOff(const std::string& request,
                                                const std::string& tag) {
  card::logAction("4442/4428 Card Power Off");
  const std::string type = getRequestField(request, "type");
  return card::reply("card44PowerOff", 0, type + "卡下电成功",
                     typeField(type) + ",\"powered\":false}", tag);
}

std::string CardReaderProcessor::card44Read(const std::string& request, const std::string& tag) {
  card::logAction("4442/4428 Card Read");
  const std::string type = getRequestField(request, "type");
  return card::reply("card44Read", 0, type + "卡读取成功",
                     typeField(type) + offsetAndSize(request) +
                         ",\"data\":\"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF\"}",
                     tag);
}

std::string CardReaderProcessor::card44Write(const std::string& request, const std::string& tag) {
  card::logAction("4442/4428 Card Write");
  const std::string type = getRequestField(request, "type");
  return card::reply("card44Write", 0, type + "卡写入成功",
                     typeField(type) + offsetAndSize(request) + ",\"written\":true}", tag);
}

std::string CardReaderProcessor::card44AuthPIN(const std::string& request, const std::string& tag) {
  card::logAction("4442/4428 Card Auth PIN");
  const std::string type = getRequestField(request, "type");
  return card::reply("card44AuthPIN", 0, type + "卡PIN认证成功",
                     typeField(type) + ",\"authenticated\":true,\"remainingAttempts\":3}", tag);
}

std::string CardReaderProcessor::card44EditPIN(const std::string& request, const std::string& tag) {
  card::logAction("4442/4428 Card Edit PIN");
  const std::string type = getRequestField(request, "type");
  return card::reply("card44EditPIN", 0, type + "卡PIN修改成功",
                     typeField(type) + ",\"pinChanged\":true}", tag);
}

std::string CardReaderProcessor::card44AuthNum(const std::string& request, const std::string& tag) {
  card::logAction("4442/4428 Card Auth Number");
  const std::string type = getRequestField(request, "type");
  return card::reply("card44AuthNum", 0, type + "卡认证数查询成功",
                     typeField(type) + ",\"authNumber\":3,\"remainingAttempts\":3}", tag);
}

std::string CardReaderProcessor::card44ReadPro(const std::string& request, const std::string& tag) {
  card::logAction("4442/4428 Card Read Protected");
  const std::string type = getRequestField(request, "type");
  return card::reply("card44ReadPro", 0, type + "卡保护数据读取成功",
                     typeField(type) + offsetAndSize(request) +
                         ",\"data\":\"00112233445566778899AABBCCDDEEFF\",\"protected\":true}",
                     tag);
}

std::string CardReaderProcessor::card44WritePro(const std::string& request,
                                                const std::string& tag) {
  card::logAction("4442/4428 Card Write Protected");
  const std::string type = getRequestField(request, "type");
  return card::reply("card44WritePro", 0, type + "卡保护数据写入成功",
                     typeField(type) + offsetAndSize(request) +
                         ",\"written\":true,\"protected\":true}",
                     tag);
}
