// MIFARE Classic 1K (M1) cards: find, authenticate, block read/write, value
// blocks, and a paged test-pattern batch read. The dispatcher has checked
// the library and `addr` and taken the reader lock where the table says.
#include <cstdint>

#include "card/action_support.h"
#include "card/card_reader_processor.h"

namespace {

// One M1 block is 16 bytes: the read buffer, the exact write length and the width of each
// batch-read pattern block.
constexpr std::size_t kBlockSize = 16;
constexpr std::size_t kKeySize = 6;
// Blocks on the card as the batch read counts them; a start address of 64 or more is refused
// there.
constexpr std::int64_t kCardBlocks = 64;

std::string addressPrefix(const RequestField& addr) {
  return "{\"address\":" + echoNumericSlot(addr);
}

// Block data and keys reach the library only at their exact size.
const char* hexFieldError(const std::string& text, std::size_t bytes, const char* formatError,
                          const char* lengthError) {
  // Returns the message matching checkHexField's verdict, or null on kOk, so callers can test and
  // return in a single if.
  switch (card::checkHexField(text, bytes)) {
    case card::HexCheck::kNotHex:
      return formatError;
    case card::HexCheck::kWrongLength:
      return lengthError;
    case card::HexCheck::kOk:
      break;
  }
  return nullptr;
}

// Block a of the batch-read test pattern: byte k is (16a + k) mod 256.
std::string patternBlock(std::int64_t a) {
  unsigned char bytes[kBlockSize];
  for (std::size_t k = 0; k < kBlockSize; ++k) {
    // For a = 17 the bytes run 0x10 to 0x1F; the mask wraps, so block 16 starts again at 0x00.
    bytes[k] = static_cast<unsigned char>((16 * a + static_cast<std::int64_t>(k)) & 0xFF);
  }
  return bytesToHex(bytes, kBlockSize);
}

// Increment, decrement and initialise differ only in these.
const CardReaderProcessor::ValueAction kIncrement = {
    "numValue", "incremented", "M1卡增值成功", "M1卡增值失败",
    [](KelboSDK& sdk, int block, int amount) { return sdk.MIFARE_IncrementValue(block, amount); }};
const CardReaderProcessor::ValueAction kDecrement = {
    "numValue", "decremented", "M1卡减值成功", "M1卡减值失败",
    [](KelboSDK& sdk, int block, int amount) { return sdk.MIFARE_DecrementValue(block, amount); }};
const CardReaderProcessor::ValueAction kInitValue = {
    "numInit", "initialized", "M1卡初始化值成功", "M1卡初始化值失败",
    [](KelboSDK& sdk, int block, int amount) { return sdk.MIFARE_InitValue(block, amount); }};

}  // namespace

Outcome CardReaderProcessor::cardM1Find(const Request&) {
  return card::findCard(sdk_, KELBO_CARD_TYPE_M1, "M1卡寻卡成功", "M1卡寻卡失败");
}

Outcome CardReaderProcessor::cardM1Auth(const Request& request) {
  const std::string key = request.field("key");
  const std::string keyType = request.field("keyType");
  // The sector is the block address divided by four, so addr 9 gives sector 2. The strict parse
  // runs before the key check, so a bad addr throws even when the key is also bad.
  const int sector = toIntStrict(request.field("addr")) / 4;  // throws: the 500 reply
  if (const char* error = hexFieldError(key, kKeySize, "M1卡密钥格式错误", "M1卡密钥长度错误")) {
    return card::fail(error);
  }
  const std::vector<unsigned char> keyBytes = hexToBytes(key);
  // Only the exact text "A" selects key A. Any other keyType, empty included, sends the key as key
  // B, with null in the key A slot.
  const bool useKeyA = keyType == "A";
  const int status = sdk_.MIFARE_Authentication(static_cast<unsigned char>(sector & 0xFF),
                                                useKeyA ? keyBytes.data() : nullptr,
                                                useKeyA ? nullptr : keyBytes.data());
  const std::string tail =
      ",\"sector\":" + std::to_string(sector) + ",\"keyType\":" + jsonString(keyType) + "}";
  if (status != 0) return card::fail("M1卡认证失败", "{\"authenticated\":false" + tail);
  return card::ok("M1卡认证成功", "{\"authenticated\":true" + tail);
}

Outcome CardReaderProcessor::cardM1Read(const Request& request) {
  const RequestField addr = request.slot("addr");
  unsigned char data[kBlockSize] = {0};
  if (sdk_.MIFARE_ReadData(toIntLenient(addr.text), data, kBlockSize) != 0) {
    return card::fail("M1卡读取失败", addressPrefix(addr) + ",\"data\":\"\"}");
  }
  return card::ok("M1卡读取成功",
                  addressPrefix(addr) + ",\"data\":\"" + bytesToHex(data, kBlockSize) + "\"}");
}

Outcome CardReaderProcessor::cardM1BatchRead(const Request& request) {
  const std::string startText = request.field("startAddr");
  const std::string sizeText = request.field("batchSize");
  const std::string offsetText = request.field("offset");
  // Missing fields default to start 0, four blocks and offset 0; a field that is present but not
  // numeric throws.
  const std::int64_t start = startText.empty() ? 0 : toIntStrict(startText);
  const std::int64_t batchSize = sizeText.empty() ? 4 : toIntStrict(sizeText);
  const std::int64_t offset = offsetText.empty() ? 0 : toIntStrict(offsetText);

  // 64-bit sums: two 32-bit fields cannot overflow them.
  const std::int64_t address = start + offset;
  // Rejects a start beyond the card or a negative size. A size of 0 passes and yields an empty
  // block list with more set to 1.
  if (address >= kCardBlocks || address < 0 || batchSize < 0) {
    return card::fail("超出卡片数据范围");
  }
  const std::int64_t available = kCardBlocks - address;
  // The count is capped at the blocks left. Start 60 with size 10 gives available 4, count 4,
  // remaining 0 and more 0; start 0 with size 4 gives count 4, remaining 60 and more 1.
  const std::int64_t count = batchSize < available ? batchSize : available;
  const int more = available > batchSize ? 1 : 0;

  std::string result = "{\"startAddr\":" + std::to_string(address) +
                       ",\"batchSize\":" + std::to_string(count) + ",\"totalBlocks\":64" +
                       ",\"remainingBlocks\":" + std::to_string(available - count) +
                       ",\"blocks\":[";
  for (std::int64_t i = 0; i < count; ++i) {
    if (i > 0) result += ",";
    // The data comes from patternBlock, not from the card; the batch read makes no library call.
    result += "{\"address\":" + std::to_string(address + i) + ",\"data\":\"" +
              patternBlock(address + i) + "\"}";
  }
  // nextOffset adds the count to the offset alone, not to start, so a client paging with a fixed
  // startAddr sends it back as offset.
  result += "],\"nextOffset\":" + std::to_string(offset + count) + "}";
  return card::ok("M1卡批量读取成功", result, more);
}

Outcome CardReaderProcessor::cardM1Write(const Request& request) {
  const RequestField addr = request.slot("addr");
  const std::string data = request.field("data");
  if (const char* error = hexFieldError(data, kBlockSize, "M1卡数据格式错误", "M1卡数据长度错误")) {
    return card::fail(error);
  }
  const std::vector<unsigned char> bytes = hexToBytes(data);
  // The data has already passed the exact 16-byte hex check; the address is parsed leniently here.
  if (sdk_.MIFARE_WrtieData(toIntLenient(addr.text), bytes.data(), kBlockSize) != 0) {
    return card::fail("M1卡写入失败", addressPrefix(addr) + ",\"written\":false}");
  }
  return card::ok("M1卡写入成功", addressPrefix(addr) + ",\"written\":true}");
}

Outcome CardReaderProcessor::cardM1Inc(const Request& request) {
  return m1ValueOperation(kIncrement, request);
}

Outcome CardReaderProcessor::cardM1Dec(const Request& request) {
  return m1ValueOperation(kDecrement, request);
}

Outcome CardReaderProcessor::cardM1InitValue(const Request& request) {
  return m1ValueOperation(kInitValue, request);
}

// Shared body of increment, decrement and initialise: the amount key, reply flag and messages come
// from action, and the library call is action.call.
Outcome CardReaderProcessor::m1ValueOperation(const ValueAction& action, const Request& request) {
  const RequestField addr = request.slot("addr");
  const RequestField amountField = request.slot(action.amountKey);
  // The amount is parsed before the library call, so a bad amount never reaches the card, while
  // the address goes through toIntLenient.
  const int amount = toIntStrict(amountField.text);  // throws: the 500 reply
  const bool ok = action.call(sdk_, toIntLenient(addr.text), amount) == 0;
  const std::string result = addressPrefix(addr) + ",\"" + action.flag +
                             "\":" + (ok ? "true" : "false") +
                             ",\"value\":" + echoNumericSlot(amountField) + "}";
  return card::okOrFail(ok, action.successInfo, action.failureInfo, result);
}

Outcome CardReaderProcessor::cardM1ReadValue(const Request& request) {
  const RequestField addr = request.slot("addr");
  int value = 0;
  if (sdk_.MIFARE_ReadValue(toIntLenient(addr.text), &value) != 0) {
    return card::fail("M1卡读值失败", addressPrefix(addr) + ",\"value\":0}");
  }
  // Printed as unsigned 32-bit, so a library value of -1 appears as 4294967295.
  const std::string printed = std::to_string(static_cast<std::uint32_t>(value));
  return card::ok("M1卡读值成功", addressPrefix(addr) + ",\"value\":" + printed + "}");
}

Outcome CardReaderProcessor::cardM1Restore(const Request& request) {
  // No library call is made here or in cardM1Transfer; both report success for any address.
  return card::ok("M1卡恢复成功", addressPrefix(request.slot("addr")) + ",\"restored\":true}");
}

Outcome CardReaderProcessor::cardM1Transfer(const Request& request) {
  return card::ok("M1卡传输成功", addressPrefix(request.slot("addr")) + ",\"transferred\":true}");
}
