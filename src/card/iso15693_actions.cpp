// ISO/IEC 15693 tags: find, system information, 4-byte block read/write, the
// AFI; DSFID and the locks are answered with sample data. The dispatcher
// has checked the library and `addr` and taken the reader lock where the
// table says.
#include <cstdint>

#include "card/action_support.h"
#include "card/card_reader_processor.h"

namespace {

// Block size for every 15693 read and write here: the read buffer holds exactly this many bytes,
// and a write must supply exactly this many after hex decoding.
constexpr std::size_t kBlockSize = 4;

// Opens a reply object whose address is echoed as the request gave it: bare when it is a finite
// JSON number, quoted otherwise. Callers append the remaining members and the closing brace.
std::string addressPrefix(const RequestField& addr) {
  return "{\"address\":" + echoNumericSlot(addr);
}

}  // namespace

Outcome CardReaderProcessor::card15693Find(const Request&) {
  return card::findCard(sdk_, KELBO_CARD_TYPE_ISO15693, "15693卡寻卡成功", "15693卡寻卡失败");
}

Outcome CardReaderProcessor::card15693Info(const Request&) {
  unsigned char uid[8] = {0};
  unsigned char dsfid = 0, afi = 0, icRef = 0;
  int blockSize = 0, memorySize = 0;
  // A result of 0 means success. On failure the uid goes out as an empty string, while the other
  // fields carry whatever the library left in them, or their zero starts.
  const bool ok =
      sdk_.ISO15693_GetSystemInfo(uid, &dsfid, &afi, &blockSize, &memorySize, &icRef) == 0;
  const std::string result = "{\"uid\":\"" + (ok ? bytesToHex(uid, sizeof uid) : std::string()) +
                             "\",\"dsfid\":\"" + std::to_string(dsfid) + "\",\"afi\":\"" +
                             std::to_string(afi) + "\",\"icref\":\"" + std::to_string(icRef) +
                             "\",\"blockSize\":\"" + std::to_string(blockSize) +
                             "\",\"memorySize\":\"" + std::to_string(memorySize) + "\"}";
  return card::okOrFail(ok, "15693卡信息获取成功", "15693卡信息获取失败", result);
}

Outcome CardReaderProcessor::card15693Read(const Request& request) {
  const RequestField addr = request.slot("addr");
  unsigned char data[kBlockSize] = {0};
  int length = 0;
  // The address goes through toIntLenient, not the throwing toIntStrict used for the AFI. The
  // leading 0 is passed unchanged on every read.
  if (sdk_.ISO15693_ReadSingleBlock(0, toIntLenient(addr.text), data, kBlockSize, &length) != 0) {
    return card::fail("15693卡读取失败", addressPrefix(addr) + ",\"data\":\"\"}");
  }
  // Only the reported length, passed through card::clampLength against the four-byte buffer, is
  // hex-encoded, so a short read yields fewer hex digits.
  const std::string hex = bytesToHex(data, card::clampLength(length, kBlockSize));
  return card::ok("15693卡读取成功",
                  addressPrefix(addr) + ",\"data\":\"" + hex + "\",\"blockSize\":4}");
}

Outcome CardReaderProcessor::card15693Write(const Request& request) {
  const RequestField addr = request.slot("addr");
  const std::string data = request.field("data");
  // Each failure kind gets its own message, and only kOk goes on to hexToBytes and the library, so
  // the write always hands over exactly four bytes.
  switch (card::checkHexField(data, kBlockSize)) {
    case card::HexCheck::kNotHex:
      return card::fail("15693卡数据格式错误");
    case card::HexCheck::kWrongLength:
      return card::fail("15693卡数据长度错误");
    case card::HexCheck::kOk:
      break;
  }
  const std::vector<unsigned char> bytes = hexToBytes(data);
  const bool ok =
      sdk_.ISO15693_WriteSingleBlock(toIntLenient(addr.text), bytes.data(), kBlockSize) == 0;
  return card::okOrFail(ok, "15693卡写入成功", "15693卡写入失败",
                        addressPrefix(addr) + ",\"written\":" + (ok ? "true" : "false") + "}");
}

Outcome CardReaderProcessor::card15693WriteAFI(const Request& request) {
  const std::string value = request.field("afidsiddata");
  const int afi = toIntStrict(value);  // throws: the 500 reply
  const bool ok = sdk_.ISO15693_WriteAFI(afi) == 0;
  // The echoed afi is the request text as a JSON string, not the parsed integer, so "07" comes
  // back as "07".
  return card::okOrFail(
      ok, "15693卡写入成功", "15693卡写入失败",
      "{\"afi\":" + jsonString(value) + ",\"written\":" + (ok ? "true" : "false") + "}");
}

Outcome CardReaderProcessor::card15693WriteDSFID(const Request& request) {
  // No library call is made; the reply reports written true for any input.
  return card::ok("15693卡DSFID写入成功",
                  "{\"dsfid\":" + jsonString(request.field("afidsiddata")) + ",\"written\":true}");
}

Outcome CardReaderProcessor::card15693Lock(const Request& request) {
  return card::ok("15693卡块锁定成功", addressPrefix(request.slot("addr")) + ",\"locked\":true}");
}

Outcome CardReaderProcessor::card15693LockAFI(const Request&) {
  return card::ok("15693卡AFI锁定成功", "{\"afiLocked\":true}");
}

Outcome CardReaderProcessor::card15693LockDSFID(const Request&) {
  return card::ok("15693卡DSFID锁定成功", "{\"dsfidLocked\":true}");
}
