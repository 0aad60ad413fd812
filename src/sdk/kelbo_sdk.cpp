#include "sdk/kelbo_sdk.h"

#include <cstdio>

#include "log/logger.h"

namespace {

// Writes "load'<Name>()'failed!" for an entry point name "ZRD_<Name>".
void writeBindError(char* errorText, std::size_t size, const char* name) {
  if (errorText == nullptr || size == 0) return;
  std::snprintf(errorText, size, "load'%s()'failed!", name + 4);
}

template <typename Fn>
bool bindEntry(platform::LibraryHandle module, const char* name, Fn& slot, char* errorText,
               std::size_t size) {
  slot = reinterpret_cast<Fn>(platform::findSymbol(module, name));
  if (slot == nullptr) writeBindError(errorText, size, name);
  return slot != nullptr;
}

// Every forwarding operation: unbound pointer or no module means -34, and the
// library is never entered.
template <typename Fn, typename... Args>
int forward(bool loaded, Fn fn, Args... args) {
  if (!loaded || fn == nullptr) return KELBO_ERR_UNBOUND;
  return fn(args...);
}

}  // namespace

KelboSDK::~KelboSDK() { unload(); }

bool KelboSDK::load(const std::string& path, char* errorText, std::size_t errorTextSize) {
  if (isLoaded()) return true;

  std::string fileName = path.empty() ? platform::vendorLibraryFileName() : path.substr(0, 1023);
  unsigned long errorCode = 0;
  platform::LibraryHandle module = platform::loadLibrary(fileName, errorCode);
  if (module == nullptr) {
    if (errorText != nullptr && errorTextSize > 0) {
      std::snprintf(errorText, errorTextSize, "load .so failed, err=%lu.", errorCode);
    }
    // Where the code says why, the caller's two ERROR lines are all that log
    // watchers expect; elsewhere (err=0) only the loader's text tells.
    std::string why = "Cannot load " + fileName + ": " + platform::lastLoadErrorText();
    if (platform::loadErrorCodeTellsWhy()) {
      Logger::instance().debug(why);
    } else {
      Logger::instance().error(why);
    }
    return false;
  }

  char* e = errorText;
  const std::size_t n = errorTextSize;
  const bool mandatory =
      bindEntry(module, "ZRD_InitComm", initComm_, e, n) &&
      bindEntry(module, "ZRD_InitComm_Path", initCommPath_, e, n) &&
      bindEntry(module, "ZRD_CloseComm", closeComm_, e, n) &&
      bindEntry(module, "ZRD_GetSAMID", getSAMID_, e, n) &&
      bindEntry(module, "ZRD_GetSAMIDToStr", getSAMIDToStr_, e, n) &&
      bindEntry(module, "ZRD_Authenticate", authenticate_, e, n) &&
      bindEntry(module, "ZRD_ReadContent", readContent_, e, n) &&
      bindEntry(module, "ZRD_ReadContentPath", readContentPath_, e, n) &&
      bindEntry(module, "ZRD_SetIDCardInfo", setIDCardInfo_, e, n) &&
      bindEntry(module, "ZRD_DecodeIDCardInfo", decodeIDCardInfo_, e, n) &&
      bindEntry(module, "ZRD_DecodeIDCardPhoto", decodeIDCardPhoto_, e, n) &&
      bindEntry(module, "ZRD_StringConverter", stringConverter_, e, n) &&
      bindEntry(module, "ZRD_ActivateCard", activateCard_, e, n) &&
      bindEntry(module, "ZRD_ISO14443_TransApdu", transApdu_, e, n) &&
      bindEntry(module, "ZRD_TransCommand", transCommand_, e, n) &&
      bindEntry(module, "ZRD_ISO15693_ReadSingleBlock", readSingleBlock_, e, n) &&
      bindEntry(module, "ZRD_ISO15693_WriteSingleBlock", writeSingleBlock_, e, n) &&
      bindEntry(module, "ZRD_ISO15693_ReadMultiBlocks", readMultiBlocks_, e, n) &&
      bindEntry(module, "ZRD_ISO15693_WriteMultipleBlocks", writeMultipleBlocks_, e, n) &&
      bindEntry(module, "ZRD_ISO15693_GetBlockSecStatus", getBlockSecStatus_, e, n) &&
      bindEntry(module, "ZRD_ISO15693_GetSystemInfo", getSystemInfo_, e, n) &&
      bindEntry(module, "ZRD_ISO15693_LockMultipleBlocks", lockMultipleBlocks_, e, n) &&
      bindEntry(module, "ZRD_ISO15693_WriteAFI", writeAFI_, e, n) &&
      bindEntry(module, "ZRD_ISO15693_LockAFI", lockAFI_, e, n) &&
      bindEntry(module, "ZRD_ISO15693_WriteDSFID", writeDSFID_, e, n) &&
      bindEntry(module, "ZRD_ISO15693_LockDSFID", lockDSFID_, e, n) &&
      bindEntry(module, "ZRD_ISO15693_Inventory", inventory_, e, n) &&
      bindEntry(module, "ZRD_MIFARE_Authentication", mifareAuthentication_, e, n) &&
      bindEntry(module, "ZRD_MIFARE_ReadData", mifareReadData_, e, n) &&
      bindEntry(module, "ZRD_MIFARE_WrtieData", mifareWriteData_, e, n) &&
      bindEntry(module, "ZRD_MIFARE_IncrementValue", mifareIncrementValue_, e, n) &&
      bindEntry(module, "ZRD_MIFARE_DecrementValue", mifareDecrementValue_, e, n) &&
      bindEntry(module, "ZRD_MIFARE_ReadValue", mifareReadValue_, e, n) &&
      bindEntry(module, "ZRD_MIFARE_InitValue", mifareInitValue_, e, n) &&
      bindEntry(module, "ZRD_MIFARE_WriteSectorTrailer", mifareWriteSectorTrailer_, e, n);
  if (!mandatory) {
    // A half-bound library must not look loaded: a retry would report success.
    clearBindings();
    platform::freeLibrary(module);
    return false;
  }

  // Optional entry points: a library without them still loads; their actions
  // then answer -34.
  bindEntry(module, "ZRD_BC_Read_Content", bcReadContent_, e, n);
  bindEntry(module, "ZRD_SetAntPower", setAntPower_, e, n);
  bindEntry(module, "ZRD_Buzzer", buzzer_, e, n);

  module_.store(module);
  return true;
}

void KelboSDK::unload() {
  platform::LibraryHandle module = module_.exchange(nullptr);
  if (module != nullptr) platform::freeLibrary(module);
}

bool KelboSDK::isLoaded() const { return module_.load() != nullptr; }

void KelboSDK::clearBindings() {
  initComm_ = nullptr;
  initCommPath_ = nullptr;
  closeComm_ = nullptr;
  getSAMID_ = nullptr;
  getSAMIDToStr_ = nullptr;
  authenticate_ = nullptr;
  readContent_ = nullptr;
  readContentPath_ = nullptr;
  setIDCardInfo_ = nullptr;
  decodeIDCardInfo_ = nullptr;
  decodeIDCardPhoto_ = nullptr;
  stringConverter_ = nullptr;
  activateCard_ = nullptr;
  transApdu_ = nullptr;
  transCommand_ = nullptr;
  readSingleBlock_ = nullptr;
  writeSingleBlock_ = nullptr;
  readMultiBlocks_ = nullptr;
  writeMultipleBlocks_ = nullptr;
  getBlockSecStatus_ = nullptr;
  getSystemInfo_ = nullptr;
  lockMultipleBlocks_ = nullptr;
  writeAFI_ = nullptr;
  lockAFI_ = nullptr;
  writeDSFID_ = nullptr;
  lockDSFID_ = nullptr;
  inventory_ = nullptr;
  mifareAuthentication_ = nullptr;
  mifareReadData_ = nullptr;
  mifareWriteData_ = nullptr;
  mifareIncrementValue_ = nullptr;
  mifareDecrementValue_ = nullptr;
  mifareReadValue_ = nullptr;
  mifareInitValue_ = nullptr;
  mifareWriteSectorTrailer_ = nullptr;
  bcReadContent_ = nullptr;
  setAntPower_ = nullptr;
  buzzer_ = nullptr;
}

int KelboSDK::InitComm(int port) { return forward(isLoaded(), initComm_, port); }
int KelboSDK::InitComm_Path(const char* devicePath) {
  return forward(isLoaded(), initCommPath_, devicePath);
}
int KelboSDK::CloseComm() { return forward(isLoaded(), closeComm_); }
int KelboSDK::GetSAMID(unsigned char* samid, int capacity, int* length) {
  return forward(isLoaded(), getSAMID_, samid, capacity, length);
}
int KelboSDK::GetSAMIDToStr(char* text, int* value) {
  return forward(isLoaded(), getSAMIDToStr_, text, value);
}
int KelboSDK::Authenticate() { return forward(isLoaded(), authenticate_); }
int KelboSDK::ReadContent(int mode) { return forward(isLoaded(), readContent_, mode); }
int KelboSDK::ReadContentPath(const char* directory, int mode) {
  return forward(isLoaded(), readContentPath_, directory, mode);
}
int KelboSDK::SetIDCardInfo(int charset) { return forward(isLoaded(), setIDCardInfo_, charset); }
int KelboSDK::DecodeIDCardInfo(char* record, int charset) {
  return forward(isLoaded(), decodeIDCardInfo_, record, charset);
}
int KelboSDK::DecodeIDCardPhoto(unsigned char* photo) {
  return forward(isLoaded(), decodeIDCardPhoto_, photo, 1);
}
int KelboSDK::StringConverter(const char* input, char* output, int capacity, int direction) {
  return forward(isLoaded(), stringConverter_, input, output, capacity, direction);
}
int KelboSDK::ActivateCard(int cardType, unsigned char* answer, int* length) {
  return forward(isLoaded(), activateCard_, cardType, answer, length);
}
int KelboSDK::ISO14443_TransApdu(int cardType, const unsigned char* command, int commandLength,
                                 unsigned char* response, int* responseLength) {
  return forward(isLoaded(), transApdu_, cardType, command, commandLength, response,
                 responseLength);
}
int KelboSDK::TransCommand(const unsigned char* command, int commandLength,
                           unsigned char* response, int capacity, int* responseLength) {
  return forward(isLoaded(), transCommand_, command, commandLength, response, capacity,
                 responseLength);
}
int KelboSDK::ISO15693_ReadSingleBlock(int flags, int block, unsigned char* data, int capacity,
                                       int* length) {
  return forward(isLoaded(), readSingleBlock_, flags, block, data, capacity, length);
}
int KelboSDK::ISO15693_WriteSingleBlock(int block, const unsigned char* data, int length) {
  return forward(isLoaded(), writeSingleBlock_, block, data, length);
}
int KelboSDK::ISO15693_ReadMultiBlocks(int flags, int firstBlock, int count, unsigned char* data,
                                       int capacity, int* length) {
  return forward(isLoaded(), readMultiBlocks_, flags, firstBlock, count, data, capacity, length);
}
int KelboSDK::ISO15693_WriteMultipleBlocks(int firstBlock, int count, const unsigned char* data,
                                           int length) {
  return forward(isLoaded(), writeMultipleBlocks_, firstBlock, count, data, length);
}
int KelboSDK::ISO15693_GetBlockSecStatus(int firstBlock, int count, unsigned char* status,
                                         int capacity, int* length) {
  return forward(isLoaded(), getBlockSecStatus_, firstBlock, count, status, capacity, length);
}
int KelboSDK::ISO15693_GetSystemInfo(unsigned char* uid, unsigned char* dsfid, unsigned char* afi,
                                     int* blockSize, int* memorySize,
                                     unsigned char* icReference) {
  return forward(isLoaded(), getSystemInfo_, uid, dsfid, afi, blockSize, memorySize, icReference);
}
int KelboSDK::ISO15693_LockMultipleBlocks(int firstBlock, int count) {
  return forward(isLoaded(), lockMultipleBlocks_, firstBlock, count);
}
int KelboSDK::ISO15693_WriteAFI(int afi) { return forward(isLoaded(), writeAFI_, afi); }
int KelboSDK::ISO15693_LockAFI() { return forward(isLoaded(), lockAFI_); }
int KelboSDK::ISO15693_WriteDSFID(int dsfid) { return forward(isLoaded(), writeDSFID_, dsfid); }
int KelboSDK::ISO15693_LockDSFID() { return forward(isLoaded(), lockDSFID_); }
int KelboSDK::ISO15693_Inventory(unsigned char* uids, int capacity, int* count) {
  return forward(isLoaded(), inventory_, uids, capacity, count);
}
int KelboSDK::MIFARE_Authentication(unsigned char sector, const unsigned char* keyA,
                                    const unsigned char* keyB) {
  return forward(isLoaded(), mifareAuthentication_, sector, keyA, keyB);
}
int KelboSDK::MIFARE_ReadData(int block, unsigned char* data, int length) {
  return forward(isLoaded(), mifareReadData_, block, data, length);
}
int KelboSDK::MIFARE_WrtieData(int block, const unsigned char* data, int length) {
  return forward(isLoaded(), mifareWriteData_, block, data, length);
}
int KelboSDK::MIFARE_IncrementValue(int block, int value) {
  return forward(isLoaded(), mifareIncrementValue_, block, value);
}
int KelboSDK::MIFARE_DecrementValue(int block, int value) {
  return forward(isLoaded(), mifareDecrementValue_, block, value);
}
int KelboSDK::MIFARE_ReadValue(int block, int* value) {
  return forward(isLoaded(), mifareReadValue_, block, value);
}
int KelboSDK::MIFARE_InitValue(int block, int value) {
  return forward(isLoaded(), mifareInitValue_, block, value);
}
int KelboSDK::MIFARE_WriteSectorTrailer(int sector, const unsigned char* keyA,
                                        const unsigned char* accessBits,
                                        const unsigned char* keyB) {
  return forward(isLoaded(), mifareWriteSectorTrailer_, sector, keyA, accessBits, keyB);
}
int KelboSDK::BC_Read_Content(char* record) { return forward(isLoaded(), bcReadContent_, record); }
int KelboSDK::SetAntPower(int on) { return forward(isLoaded(), setAntPower_, on); }
int KelboSDK::Buzzer(int mode, int count, int duration) {
  return forward(isLoaded(), buzzer_, mode, count, duration);
}
