// MIFARE Classic 1K (M1) cards: find, authenticate, block read/write, value
// blocks, and a paged test-pattern batch read.
#include <cstdint>

#include "card/action_support.h"
#include "card/card_reader_processor.h"

namespace {

constexpr int kM1Card = 5;
constexpr std::size_t kUidSize = 64;
constexpr std::size_t kBlockSize = 16;
constexpr std::size_t kKeySize = 6;
constexpr std::int64_t kCardBlocks = 64;

const char kMissingAddress[] = "M1卡缺少地址参数";

std::string addressPrefix(const RequestField& addr) {
  return "{\"address\":" + echoNumericSlot(addr);
}

// Block data and keys reach the library only at their exact size.
const char* hexFieldError(const std::string& text, std::size_t bytes, const char* formatError,
                          const char* lengthError) {
  switch (card::checkHexField(text, bytes)) {
    case card::HexCheck::kNotHex: return formatError;
    case card::HexCheck::kWrongLength: return lengthError;
    case card::HexCheck::kOk: break;
  }
  return nullptr;
}

// Block a of the batch-read test pattern: byte k is (16a + k) mod 256.
std::string patternBlock(std::int64_t a) {
  unsigned char bytes[kBlockSize];
  for (std::size_t k = 0; k < kBlockSize; ++k) {
    bytes[k] = static_cast<unsigned char>((16 * a + static_cast<std::int64_t>(k)) & 0xFF);
  }
  return bytesToHex(bytes, kBlockSize);
}

}  // namespace

std::string CardReaderProcessor::cardM1Find(const std::string&, const std::string& tag) {
  card::logAction("Finding M1 Card");
  if (!libraryLoaded()) return card::reply("cardM1Find", 400, card::kLibraryNotLoaded, "", tag);
  unsigned char uid[kUidSize] = {0};
  int uidLength = 0;
  int status;
  {
    std::lock_guard<std::mutex> lock(readerMutex_);
    status = sdk_.ActivateCard(kM1Card, uid, &uidLength);
  }
  if (status != 0) {
    return card::reply("cardM1Find", 400, "M1卡寻卡失败", "{\"uid\":\"\",\"found\":false}", tag);
  }
  const std::string hex = bytesToHex(uid, card::clampLength(uidLength, kUidSize));
  return card::reply("cardM1Find", 0, "M1卡寻卡成功", "{\"uid\":\"" + hex + "\",\"found\":true}",
                     tag);
}

std::string CardReaderProcessor::cardM1Auth(const std::string& request, const std::string& tag) {
  card::logAction("M1 Card Authentication");
  const std::string addr = getRequestField(request, "addr");
  const std::string key = getRequestField(request, "key");
  const std::string keyType = getRequestField(request, "keyType");
  if (!libraryLoaded()) return card::reply("cardM1Auth", 400, card::kLibraryNotLoaded, "", tag);

  const int sector = toIntStrict(addr) / 4;  // throws: the 500 reply
  if (const char* error = hexFieldError(key, kKeySize, "M1卡密钥格式错误", "M1卡密钥长度错误")) {
    return card::reply("cardM1Auth", 400, error, "", tag);
  }
  const std::vector<unsigned char> keyBytes = hexToBytes(key);
  const bool useKeyA = keyType == "A";
  int status;
  {
    std::lock_guard<std::mutex> lock(readerMutex_);
    status = sdk_.MIFARE_Authentication(static_cast<unsigned char>(sector & 0xFF),
                                        useKeyA ? keyBytes.data() : nullptr,
                                        useKeyA ? nullptr : keyBytes.data());
  }
  const std::string tail = ",\"sector\":" + std::to_string(sector) +
                           ",\"keyType\":" + jsonString(keyType) + "}";
  if (status != 0) {
    return card::reply("cardM1Auth", 400, "M1卡认证失败", "{\"authenticated\":false" + tail, tag);
  }
  return card::reply("cardM1Auth", 0, "M1卡认证成功", "{\"authenticated\":true" + tail, tag);
}

std::string CardReaderProcessor::cardM1Read(const std::string& request, const std::string& tag) {
  card::logAction("Reading M1 Card");
  const RequestField addr = readRequestField(request, "addr");
  if (!libraryLoaded()) return card::reply("cardM1Read", 400, card::kLibraryNotLoaded, "", tag);
  if (addr.text.empty()) return card::reply("cardM1Read", 400, kMissingAddress, "", tag);

  unsigned char data[kBlockSize] = {0};
  int status;
  {
    std::lock_guard<std::mutex> lock(readerMutex_);
    status = sdk_.MIFARE_ReadData(toIntLenient(addr.text), data, kBlockSize);
  }
  if (status != 0) {
    return card::reply("cardM1Read", 400, "M1卡读取失败", addressPrefix(addr) + ",\"data\":\"\"}",
                       tag);
  }
  return card::reply("cardM1Read", 0, "M1卡读取成功",
                     addressPrefix(addr) + ",\"data\":\"" + bytesToHex(data, kBlockSize) + "\"}",
                     tag);
}

std::string CardReaderProcessor::cardM1BatchRead(const std::string& request,
                                                 const std::string& tag) {
  card::logAction("Batch Reading M1 Card");
  const std::string startText = getRequestField(request, "startAddr");
  const std::string sizeText = getRequestField(request, "batchSize");
  const std::string offsetText = getRequestField(request, "offset");
  const std::int64_t start = startText.empty() ? 0 : toIntStrict(startText);
  const std::int64_t batchSize = sizeText.empty() ? 4 : toIntStrict(sizeText);
  const std::int64_t offset = offsetText.empty() ? 0 : toIntStrict(offsetText);

  // 64-bit sums: two 32-bit fields cannot overflow them.
  const std::int64_t address = start + offset;
  if (address >= kCardBlocks || address < 0 || batchSize < 0) {
    return card::reply("cardM1BatchRead", 400, "超出卡片数据范围", "", tag);
  }
  const std::int64_t available = kCardBlocks - address;
  const std::int64_t count = batchSize < available ? batchSize : available;
  const int more = available > batchSize ? 1 : 0;

  std::string result = "{\"startAddr\":" + std::to_string(address) +
                       ",\"batchSize\":" + std::to_string(count) + ",\"totalBlocks\":64" +
                       ",\"remainingBlocks\":" + std::to_string(available - count) +
                       ",\"blocks\":[";
  for (std::int64_t i = 0; i < count; ++i) {
    if (i > 0) result += ",";
    result += "{\"address\":" + std::to_string(address + i) + ",\"data\":\"" +
              patternBlock(address + i) + "\"}";
  }
  result += "],\"nextOffset\":" + std::to_string(offset + count) + "}";
  return card::reply("cardM1BatchRead", 0, "M1卡批量读取成功", result, tag, more);
}

std::string CardReaderProcessor::cardM1Write(const std::string& request, const std::string& tag) {
  card::logAction("Writing M1 Card");
  const RequestField addr = readRequestField(request, "addr");
  const std::string data = getRequestField(request, "data");
  if (!libraryLoaded()) return card::reply("cardM1Write", 400, card::kLibraryNotLoaded, "", tag);
  if (addr.text.empty()) return card::reply("cardM1Write", 400, kMissingAddress, "", tag);
  if (const char* error =
          hexFieldError(data, kBlockSize, "M1卡数据格式错误", "M1卡数据长度错误")) {
    return card::reply("cardM1Write", 400, error, "", tag);
  }

  const std::vector<unsigned char> bytes = hexToBytes(data);
  int status;
  {
    std::lock_guard<std::mutex> lock(readerMutex_);
    status = sdk_.MIFARE_WrtieData(toIntLenient(addr.text), bytes.data(), kBlockSize);
  }
  if (status != 0) {
    return card::reply("cardM1Write", 400, "M1卡写入失败",
                       addressPrefix(addr) + ",\"written\":false}", tag);
  }
  return card::reply("cardM1Write", 0, "M1卡写入成功", addressPrefix(addr) + ",\"written\":true}",
                     tag);
}

std::string CardReaderProcessor::cardM1Inc(const std::string& request, const std::string& tag) {
  card::logAction("M1 Card Increment");
  return m1ValueOperation("cardM1Inc", "numValue", request, tag);
}

std::string CardReaderProcessor::cardM1Dec(const std::string& request, const std::string& tag) {
  card::logAction("M1 Card Decrement");
  return m1ValueOperation("cardM1Dec", "numValue", request, tag);
}

std::string CardReaderProcessor::cardM1InitValue(const std::string& request,
                                                 const std::string& tag) {
  card::logAction("M1 Card Init Value");
  return m1ValueOperation("cardM1InitValue", "numInit", request, tag);
}

// Increment, decrement and initialise share everything but the call, the
// flag name and the texts.
std::string CardReaderProcessor::m1ValueOperation(const char* action, const char* amountKey,
                                                  const std::string& request,
                                                  const std::string& tag) {
  const std::string name = action;
  const RequestField addr = readRequestField(request, "addr");
  const RequestField amountField = readRequestField(request, amountKey);
  if (!libraryLoaded()) return card::reply(name, 400, card::kLibraryNotLoaded, "", tag);
  if (addr.text.empty()) return card::reply(name, 400, kMissingAddress, "", tag);

  const int amount = toIntStrict(amountField.text);  // throws: the 500 reply
  const int block = toIntLenient(addr.text);
  const char* flag = "initialized";
  const char* okText = "M1卡初始化值成功";
  const char* failText = "M1卡初始化值失败";
  int status;
  {
    std::lock_guard<std::mutex> lock(readerMutex_);
    if (name == "cardM1Inc") {
      flag = "incremented", okText = "M1卡增值成功", failText = "M1卡增值失败";
      status = sdk_.MIFARE_IncrementValue(block, amount);
    } else if (name == "cardM1Dec") {
      flag = "decremented", okText = "M1卡减值成功", failText = "M1卡减值失败";
      status = sdk_.MIFARE_DecrementValue(block, amount);
    } else {
      status = sdk_.MIFARE_InitValue(block, amount);
    }
  }
  const bool ok = status == 0;
  const std::string result = addressPrefix(addr) + ",\"" + flag + "\":" + (ok ? "true" : "false") +
                             ",\"value\":" + echoNumericSlot(amountField) + "}";
  return card::reply(name, ok ? 0 : 400, ok ? okText : failText, result, tag);
}

std::string CardReaderProcessor::cardM1ReadValue(const std::string& request,
                                                 const std::string& tag) {
  card::logAction("M1 Card Read Value");
  const RequestField addr = readRequestField(request, "addr");
  if (!libraryLoaded()) {
    return card::reply("cardM1ReadValue", 400, card::kLibraryNotLoaded, "", tag);
  }
  if (addr.text.empty()) return card::reply("cardM1ReadValue", 400, kMissingAddress, "", tag);

  int value = 0;
  int status;
  {
    std::lock_guard<std::mutex> lock(readerMutex_);
    status = sdk_.MIFARE_ReadValue(toIntLenient(addr.text), &value);
  }
  if (status != 0) {
    return card::reply("cardM1ReadValue", 400, "M1卡读值失败", addressPrefix(addr) + ",\"value\":0}",
                       tag);
  }
  const std::string printed = std::to_string(static_cast<std::uint32_t>(value));
  return card::reply("cardM1ReadValue", 0, "M1卡读值成功",
                     addressPrefix(addr) + ",\"value\":" + printed + "}", tag);
}

std::string CardReaderProcessor::cardM1Restore(const std::string& request, const std::string& tag) {
  card::logAction("M1 Card Restore");
  const RequestField addr = readRequestField(request, "addr");
  return card::reply("cardM1Restore", 0, "M1卡恢复成功", addressPrefix(addr) + ",\"restored\":true}",
                     tag);
}

std::string CardReaderProcessor::cardM1Transfer(const std::string& request,
                                                const std::string& tag) {
  card::logAction("M1 Card Transfer");
  const RequestField addr = readRequestField(request, "addr");
  return card::reply("cardM1Transfer", 0, "M1卡传输成功",
                     addressPrefix(addr) + ",\"transferred\":true}", tag);
}
