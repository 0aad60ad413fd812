// ISO/IEC 15693 tags: find, system information, 4-byte block read/write, the
// AFI; DSFID and the locks are answered with sample data.
#include <cstdint>

#include "card/action_support.h"
#include "card/card_reader_processor.h"

namespace {

constexpr int kIso15693Tag = 3;
constexpr std::size_t kUidSize = 64;
constexpr std::size_t kBlockSize = 4;

const char kMissingAddress[] = "15693卡缺少地址参数";

std::string addressPrefix(const RequestField& addr) {
  return "{\"address\":" + echoNumericSlot(addr);
}

}  // namespace

std::string CardReaderProcessor::card15693Find(const std::string&, const std::string& tag) {
  card::logAction("15693 Card Find");
  if (!libraryLoaded()) return card::reply("card15693Find", 400, card::kLibraryNotLoaded, "", tag);
  unsigned char uid[kUidSize] = {0};
  int uidLength = 0;
  int status;
  {
    std::lock_guard<std::mutex> lock(readerMutex_);
    status = sdk_.ActivateCard(kIso15693Tag, uid, &uidLength);
  }
  if (status != 0) {
    return card::reply("card15693Find", 400, "15693卡寻卡失败", "{\"uid\":\"\",\"found\":false}",
                       tag);
  }
  const std::string hex = bytesToHex(uid, card::clampLength(uidLength, kUidSize));
  return card::reply("card15693Find", 0, "15693卡寻卡成功",
                     "{\"uid\":\"" + hex + "\",\"found\":true}", tag);
}

std::string CardReaderProcessor::card15693Info(const std::string&, const std::string& tag) {
  card::logAction("15693 Card Info");
  if (!libraryLoaded()) return card::reply("card15693Info", 400, card::kLibraryNotLoaded, "", tag);
  unsigned char uid[8] = {0};
  unsigned char dsfid = 0, afi = 0, icRef = 0;
  int blockSize = 0, memorySize = 0;
  int status;
  {
    std::lock_guard<std::mutex> lock(readerMutex_);
    status = sdk_.ISO15693_GetSystemInfo(uid, &dsfid, &afi, &blockSize, &memorySize, &icRef);
  }
  const bool ok = status == 0;
  const std::string result =
      "{\"uid\":\"" + (ok ? bytesToHex(uid, sizeof uid) : std::string()) + "\",\"dsfid\":\"" +
      std::to_string(dsfid) + "\",\"afi\":\"" + std::to_string(afi) + "\",\"icref\":\"" +
      std::to_string(icRef) + "\",\"blockSize\":\"" + std::to_string(blockSize) +
      "\",\"memorySize\":\"" + std::to_string(memorySize) + "\"}";
  return card::reply("card15693Info", ok ? 0 : 400, ok ? "15693卡信息获取成功" : "15693卡信息获取失败",
                     result, tag);
}

std::string CardReaderProcessor::card15693Read(const std::string& request, const std::string& tag) {
  card::logAction("15693 Card Read");
  const RequestField addr = readRequestField(request, "addr");
  if (!libraryLoaded()) return card::reply("card15693Read", 400, card::kLibraryNotLoaded, "", tag);
  if (addr.text.empty()) return card::reply("card15693Read", 400, kMissingAddress, "", tag);

  unsigned char data[kBlockSize] = {0};
  int length = 0;
  int status;
  {
    std::lock_guard<std::mutex> lock(readerMutex_);
    status = sdk_.ISO15693_ReadSingleBlock(0, toIntLenient(addr.text), data, kBlockSize, &length);
  }
  if (status != 0) {
    return card::reply("card15693Read", 400, "15693卡读取失败",
                       addressPrefix(addr) + ",\"data\":\"\"}", tag);
  }
  const std::string hex = bytesToHex(data, card::clampLength(length, kBlockSize));
  return card::reply("card15693Read", 0, "15693卡读取成功",
                     addressPrefix(addr) + ",\"data\":\"" + hex + "\",\"blockSize\":4}", tag);
}

std::string CardReaderProcessor::card15693Write(const std::string& request,
                                                const std::string& tag) {
  card::logAction("15693 Card Write");
  const RequestField addr = readRequestField(request, "addr");
  const std::string data = getRequestField(request, "data");
  if (!libraryLoaded()) {
    return card::reply("card15693Write", 400, card::kLibraryNotLoaded, "", tag);
  }
  if (addr.text.empty()) return card::reply("card15693Write", 400, kMissingAddress, "", tag);
  switch (card::checkHexField(data, kBlockSize)) {
    case card::HexCheck::kNotHex:
      return card::reply("card15693Write", 400, "15693卡数据格式错误", "", tag);
    case card::HexCheck::kWrongLength:
      return card::reply("card15693Write", 400, "15693卡数据长度错误", "", tag);
    case card::HexCheck::kOk: break;
  }

  const std::vector<unsigned char> bytes = hexToBytes(data);
  int status;
  {
    std::lock_guard<std::mutex> lock(readerMutex_);
    status = sdk_.ISO15693_WriteSingleBlock(toIntLenient(addr.text), bytes.data(), kBlockSize);
  }
  const bool ok = status == 0;
  return card::reply("card15693Write", ok ? 0 : 400, ok ? "15693卡写入成功" : "15693卡写入失败",
                     addressPrefix(addr) + ",\"written\":" + (ok ? "true" : "false") + "}", tag);
}

std::string CardReaderProcessor::card15693WriteAFI(const std::string& request,
                                                   const std::string& tag) {
  card::logAction("15693 Card Write AFI");
  const std::string value = getRequestField(request, "afidsiddata");
  if (!libraryLoaded()) {
    return card::reply("card15693WriteAFI", 400, card::kLibraryNotLoaded, "", tag);
  }
  const int afi = toIntStrict(value);  // throws: the 500 reply
  int status;
  {
    std::lock_guard<std::mutex> lock(readerMutex_);
    status = sdk_.ISO15693_WriteAFI(afi);
  }
  const bool ok = status == 0;
  return card::reply("card15693WriteAFI", ok ? 0 : 400, ok ? "15693卡写入成功" : "15693卡写入失败",
                     "{\"afi\":" + jsonString(value) + ",\"written\":" + (ok ? "true" : "false") +
                         "}",
                     tag);
}

std::string CardReaderProcessor::card15693WriteDSFID(const std::string& request,
                                                     const std::string& tag) {
  card::logAction("15693 Card Write DSFID");
  const std::string value = getRequestField(request, "afidsiddata");
  return card::reply("card15693WriteDSFID", 0, "15693卡DSFID写入成功",
                     "{\"dsfid\":" + jsonString(value) + ",\"written\":true}", tag);
}

std::string CardReaderProcessor::card15693Lock(const std::string& request, const std::string& tag) {
  card::logAction("15693 Card Lock Block");
  const RequestField addr = readRequestField(request, "addr");
  return card::reply("card15693Lock", 0, "15693卡块锁定成功",
                     addressPrefix(addr) + ",\"locked\":true}", tag);
}

std::string CardReaderProcessor::card15693LockAFI(const std::string&, const std::string& tag) {
  card::logAction("15693 Card Lock AFI");
  return card::reply("card15693LockAFI", 0, "15693卡AFI锁定成功", "{\"afiLocked\":true}", tag);
}

std::string CardReaderProcessor::card15693LockDSFID(const std::string&, const std::string& tag) {
  card::logAction("15693 Card Lock DSFID");
  return card::reply("card15693LockDSFID", 0, "15693卡DSFID锁定成功", "{\"dsfidLocked\":true}",
                     tag);
}
