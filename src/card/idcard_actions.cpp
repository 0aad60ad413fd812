// Resident identity card: authenticate, read, decode the holder record and
// the photo (and for the extended action the fingerprint block). The
// dispatcher has checked the library and taken the reader lock.
#include <cstdint>
#include <cstring>
#include <vector>

#include "card/action_support.h"
#include "card/card_reader_processor.h"
#include "net/base64.h"

namespace {

// Holder record slots written by the library: {offset, size, reply key}.
struct Slot {
  std::size_t offset;
  std::size_t size;
  const char* key;
};
// The end of validity has no slot size of its own: it runs at most to the
// fingerprint block.
const Slot kHolderSlots[] = {
    {4, 64, "name"},
    {68, 2, "gender"},
    {70, 3, "ethnic_group"},
    {73, 9, "birth"},
    {82, 144, "address"},
    {226, 19, "idNumber"},
    {245, 64, "issuing_authority"},
    {309, 9, "validity_date_from"},
    {318, KELBO_IDCARD_FINGERPRINT_OFFSET - 318, "validity_date_to"},
};

std::string holderFields(const std::vector<char>& record) {
  std::string out = "\"document_type\":\"1\"";
  for (const Slot& slot : kHolderSlots) {
    out += ",\"" + std::string(slot.key) + "\":";
    out += jsonString(card::boundedText(record.data(), slot.offset, slot.size));
  }
  return out;
}

}  // namespace

Outcome CardReaderProcessor::readIDCard(const Request&) { return readIdentityCard(false); }

Outcome CardReaderProcessor::readIDCardEX(const Request&) { return readIdentityCard(true); }

Outcome CardReaderProcessor::readIdentityCard(bool extended) {
  std::vector<char> record(KELBO_IDCARD_RECORD_SIZE, 0);
  std::vector<unsigned char> photo(KELBO_IDCARD_PHOTO_SIZE, 0);
  sdk_.Authenticate();  // its status does not decide anything; the read does
  if (sdk_.ReadContent(extended ? 6 : 1) != 0) return card::fail("读取身份证失败");
  sdk_.DecodeIDCardInfo(record.data(), 2);
  const bool photoDecoded = sdk_.DecodeIDCardPhoto(photo.data()) == 0;

  std::int32_t documentType = 0;
  std::memcpy(&documentType, record.data(), sizeof documentType);
  if (documentType != 1) return card::fail("读取证件类型不正确");

  const std::string photoBase64 = photoDecoded ? base64Encode(photo.data(), photo.size()) : "";
  std::string result = "{" + holderFields(record) + ",\"photoBase64\":\"" + photoBase64 + "\"";
  if (extended) {
    const unsigned char* block =
        reinterpret_cast<const unsigned char*>(record.data()) + KELBO_IDCARD_FINGERPRINT_OFFSET;
    std::string fingerprint;
    if (block[0] == 0x43 && block[1] == 0x01) {
      fingerprint = base64Encode(block, KELBO_IDCARD_FINGERPRINT_SIZE);
    }
    result += ",\"fingerprint\":\"" + fingerprint +
              "\",\"extended\":" + (fingerprint.empty() ? "false" : "true");
  }
  result += "}";
  return card::ok("读取身份证成功", result);
}
