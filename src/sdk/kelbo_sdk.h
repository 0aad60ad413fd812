// The card reader's vendor library, loaded at run time: one pointer per entry
// point and one forwarding operation per entry point. An unbound entry point
// answers KELBO_ERR_UNBOUND (-34) without calling anything.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>

#include "kelbo_api.h"
#include "platform/dynamic_library.h"

class KelboSDK {
 public:
  KelboSDK() = default;
  ~KelboSDK();
  KelboSDK(const KelboSDK&) = delete;
  KelboSDK& operator=(const KelboSDK&) = delete;

  // errorText receives the failure text (at most errorTextSize bytes, NUL
  // included). A missing optional entry point writes its text and still
  // returns true. A failed load leaves nothing loaded and nothing bound, so a
  // later load tries again instead of reporting the broken library as loaded.
  bool load(const std::string& path, char* errorText, std::size_t errorTextSize);
  void unload();
  bool isLoaded() const;

  int InitComm(int port);
  int InitComm_Path(const char* devicePath);
  int CloseComm();
  int GetSAMID(unsigned char* samid, int capacity, int* length);
  int GetSAMIDToStr(char* text, int* value);
  int Authenticate();
  int ReadContent(int mode);
  int ReadContentPath(const char* directory, int mode);
  int SetIDCardInfo(int charset);
  int DecodeIDCardInfo(char* record, int charset);
  int DecodeIDCardPhoto(unsigned char* photo);  // passes the fixed format 1
  int StringConverter(const char* input, char* output, int capacity, int direction);
  int ActivateCard(int cardType, unsigned char* answer, int* length);
  int ISO14443_TransApdu(int cardType, const unsigned char* command, int commandLength,
                         unsigned char* response, int* responseLength);
  int TransCommand(const unsigned char* command, int commandLength, unsigned char* response,
                   int capacity, int* responseLength);
  int ISO15693_ReadSingleBlock(int flags, int block, unsigned char* data, int capacity,
                               int* length);
  int ISO15693_WriteSingleBlock(int block, const unsigned char* data, int length);
  int ISO15693_ReadMultiBlocks(int flags, int firstBlock, int count, unsigned char* data,
                               int capacity, int* length);
  int ISO15693_WriteMultipleBlocks(int firstBlock, int count, const unsigned char* data,
                                   int length);
  int ISO15693_GetBlockSecStatus(int firstBlock, int count, unsigned char* status, int capacity,
                                 int* length);
  int ISO15693_GetSystemInfo(unsigned char* uid, unsigned char* dsfid, unsigned char* afi,
                             int* blockSize, int* memorySize, unsigned char* icReference);
  int ISO15693_LockMultipleBlocks(int firstBlock, int count);
  int ISO15693_WriteAFI(int afi);
  int ISO15693_LockAFI();
  int ISO15693_WriteDSFID(int dsfid);
  int ISO15693_LockDSFID();
  int ISO15693_Inventory(unsigned char* uids, int capacity, int* count);
  int MIFARE_Authentication(unsigned char sector, const unsigned char* keyA,
                            const unsigned char* keyB);
  int MIFARE_ReadData(int block, unsigned char* data, int length);
  int MIFARE_WrtieData(int block, const unsigned char* data, int length);
  int MIFARE_IncrementValue(int block, int value);
  int MIFARE_DecrementValue(int block, int value);
  int MIFARE_ReadValue(int block, int* value);
  int MIFARE_InitValue(int block, int value);
  int MIFARE_WriteSectorTrailer(int sector, const unsigned char* keyA,
                                const unsigned char* accessBits, const unsigned char* keyB);
  int BC_Read_Content(char* record);
  int SetAntPower(int on);
  int Buzzer(int mode, int count, int duration);

 private:
  void clearBindings();

  // Atomic because client threads ask isLoaded() while the stopping thread
  // may unload; the calls themselves are serialised by the caller's reader lock.
  std::atomic<platform::LibraryHandle> module_{nullptr};
  ZRD_InitComm_Fn initComm_ = nullptr;
  ZRD_InitComm_Path_Fn initCommPath_ = nullptr;
  ZRD_CloseComm_Fn closeComm_ = nullptr;
  ZRD_GetSAMID_Fn getSAMID_ = nullptr;
  ZRD_GetSAMIDToStr_Fn getSAMIDToStr_ = nullptr;
  ZRD_Authenticate_Fn authenticate_ = nullptr;
  ZRD_ReadContent_Fn readContent_ = nullptr;
  ZRD_ReadContentPath_Fn readContentPath_ = nullptr;
  ZRD_SetIDCardInfo_Fn setIDCardInfo_ = nullptr;
  ZRD_DecodeIDCardInfo_Fn decodeIDCardInfo_ = nullptr;
  ZRD_DecodeIDCardPhoto_Fn decodeIDCardPhoto_ = nullptr;
  ZRD_StringConverter_Fn stringConverter_ = nullptr;
  ZRD_ActivateCard_Fn activateCard_ = nullptr;
  ZRD_ISO14443_TransApdu_Fn transApdu_ = nullptr;
  ZRD_TransCommand_Fn transCommand_ = nullptr;
  ZRD_ISO15693_ReadSingleBlock_Fn readSingleBlock_ = nullptr;
  ZRD_ISO15693_WriteSingleBlock_Fn writeSingleBlock_ = nullptr;
  ZRD_ISO15693_ReadMultiBlocks_Fn readMultiBlocks_ = nullptr;
  ZRD_ISO15693_WriteMultipleBlocks_Fn writeMultipleBlocks_ = nullptr;
  ZRD_ISO15693_GetBlockSecStatus_Fn getBlockSecStatus_ = nullptr;
  ZRD_ISO15693_GetSystemInfo_Fn getSystemInfo_ = nullptr;
  ZRD_ISO15693_LockMultipleBlocks_Fn lockMultipleBlocks_ = nullptr;
  ZRD_ISO15693_WriteAFI_Fn writeAFI_ = nullptr;
  ZRD_ISO15693_LockAFI_Fn lockAFI_ = nullptr;
  ZRD_ISO15693_WriteDSFID_Fn writeDSFID_ = nullptr;
  ZRD_ISO15693_LockDSFID_Fn lockDSFID_ = nullptr;
  ZRD_ISO15693_Inventory_Fn inventory_ = nullptr;
  ZRD_MIFARE_Authentication_Fn mifareAuthentication_ = nullptr;
  ZRD_MIFARE_ReadData_Fn mifareReadData_ = nullptr;
  ZRD_MIFARE_WrtieData_Fn mifareWriteData_ = nullptr;
  ZRD_MIFARE_IncrementValue_Fn mifareIncrementValue_ = nullptr;
  ZRD_MIFARE_DecrementValue_Fn mifareDecrementValue_ = nullptr;
  ZRD_MIFARE_ReadValue_Fn mifareReadValue_ = nullptr;
  ZRD_MIFARE_InitValue_Fn mifareInitValue_ = nullptr;
  ZRD_MIFARE_WriteSectorTrailer_Fn mifareWriteSectorTrailer_ = nullptr;
  ZRD_BC_Read_Content_Fn bcReadContent_ = nullptr;
  ZRD_SetAntPower_Fn setAntPower_ = nullptr;
  ZRD_Buzzer_Fn buzzer_ = nullptr;
};
