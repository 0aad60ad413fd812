/* The card reader's vendor library interface: every entry point the gateway
 * binds, with the argument shapes the gateway passes. The simulated reader
 * implements exactly this header and the gateway's wrapper binds exactly
 * these names, so the two cannot drift apart.
 *
 * Every entry point returns a 32-bit status; 0 is success. Buffer sizes in the
 * comments are what the gateway's callers allocate: an implementation never
 * writes more than that.
 */
#ifndef KELBO_API_H_
#define KELBO_API_H_

#ifdef _WIN32
#define KELBO_CALL __stdcall
#ifdef KELBO_BUILDING_LIBRARY
#define KELBO_EXPORT __declspec(dllexport)
#else
#define KELBO_EXPORT
#endif
#else
#define KELBO_CALL
#define KELBO_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Failure statuses of the simulated reader. A real vendor library has its
 * own; callers only test for 0. */
enum {
  KELBO_OK = 0,
  KELBO_ERR_PORT_CLOSED = -1,   /* no communication port is open */
  KELBO_ERR_PORT_UNKNOWN = -2,  /* the reader is not on that port */
  KELBO_ERR_NO_CARD = -3,       /* no card of that kind on the reader */
  KELBO_ERR_AUTH_FAILED = -4,   /* the key does not match the sector trailer */
  KELBO_ERR_NOT_AUTHED = -5,    /* the block's sector is not authenticated */
  KELBO_ERR_PARAM = -6,         /* null pointer, bad length or out-of-range number */
  KELBO_ERR_NOT_VALUE = -7,     /* the block is not in value-block format */
  KELBO_ERR_ANTENNA_OFF = -8,   /* the RF field is switched off */
  KELBO_ERR_READ_ONLY = -9,     /* the block cannot be written (block 0, locked block) */
  KELBO_ERR_NOT_ACTIVATED = -10,/* the card was not activated first */
  KELBO_ERR_NO_DATA = -11,      /* the card holds no such data (e.g. no photo) */
  KELBO_ERR_OVERFLOW = -12,     /* a value operation would overflow */
  KELBO_ERR_IO = -13,           /* a profile file could not be read */
  KELBO_ERR_INTERNAL = -14,     /* the library itself failed (e.g. out of memory) */
  KELBO_ERR_UNBOUND = -34       /* what the gateway's wrapper returns for an unbound entry point */
};

/* Buffer sizes the gateway allocates for the library's output. */
#define KELBO_SAMID_TEXT_SIZE 100
#define KELBO_IDCARD_RECORD_SIZE 3076
#define KELBO_IDCARD_PHOTO_SIZE 38864
#define KELBO_IDCARD_FINGERPRINT_OFFSET 2052
#define KELBO_IDCARD_FINGERPRINT_SIZE 1024
#define KELBO_ACTIVATE_BUFFER_MIN 64 /* smallest buffer any caller passes */
#define KELBO_APDU_RESPONSE_SIZE 512
#define KELBO_BANK_RECORD_SIZE 1290
#define KELBO_BANK_NUMBER_OFFSET 792
#define KELBO_BANK_EXPIRY_OFFSET 872

/* Communication port. */
KELBO_EXPORT int KELBO_CALL ZRD_InitComm(int port);
KELBO_EXPORT int KELBO_CALL ZRD_InitComm_Path(const char* devicePath);
KELBO_EXPORT int KELBO_CALL ZRD_CloseComm(void);

/* Security module (reader serial number). */
KELBO_EXPORT int KELBO_CALL ZRD_GetSAMID(unsigned char* samid, int capacity, int* length);
KELBO_EXPORT int KELBO_CALL ZRD_GetSAMIDToStr(char* text /* 100 */, int* value);

/* Identity card. */
KELBO_EXPORT int KELBO_CALL ZRD_Authenticate(void);
KELBO_EXPORT int KELBO_CALL ZRD_ReadContent(int mode);
KELBO_EXPORT int KELBO_CALL ZRD_ReadContentPath(const char* directory, int mode);
KELBO_EXPORT int KELBO_CALL ZRD_SetIDCardInfo(int charset);
KELBO_EXPORT int KELBO_CALL ZRD_DecodeIDCardInfo(char* record /* 3076 */, int charset);
KELBO_EXPORT int KELBO_CALL ZRD_DecodeIDCardPhoto(unsigned char* photo /* 38864 */, int format);
KELBO_EXPORT int KELBO_CALL ZRD_StringConverter(const char* input, char* output, int capacity,
                                                int direction);

/* Card activation and APDU exchange. Card types of ZRD_ActivateCard and the
 * answer each gives: 3 ISO 15693 tag (8-byte UID, E0 first), 5 MIFARE Classic
 * (4-byte UID), 6 contact CPU card (ATR), 17 contactless CPU card (ATS),
 * 18 contactless bank card (4-byte UID). */
KELBO_EXPORT int KELBO_CALL ZRD_ActivateCard(int cardType, unsigned char* answer /* >= 64 */,
                                             int* length);
KELBO_EXPORT int KELBO_CALL ZRD_ISO14443_TransApdu(int cardType, const unsigned char* command,
                                                   int commandLength,
                                                   unsigned char* response /* 512 */,
                                                   int* responseLength);
KELBO_EXPORT int KELBO_CALL ZRD_TransCommand(const unsigned char* command, int commandLength,
                                             unsigned char* response, int capacity,
                                             int* responseLength);

/* ISO 15693 tags. */
KELBO_EXPORT int KELBO_CALL ZRD_ISO15693_ReadSingleBlock(int flags, int block, unsigned char* data,
                                                         int capacity, int* length);
KELBO_EXPORT int KELBO_CALL ZRD_ISO15693_WriteSingleBlock(int block, const unsigned char* data,
                                                          int length);
KELBO_EXPORT int KELBO_CALL ZRD_ISO15693_ReadMultiBlocks(int flags, int firstBlock, int count,
                                                         unsigned char* data, int capacity,
                                                         int* length);
KELBO_EXPORT int KELBO_CALL ZRD_ISO15693_WriteMultipleBlocks(int firstBlock, int count,
                                                             const unsigned char* data,
                                                             int length);
KELBO_EXPORT int KELBO_CALL ZRD_ISO15693_GetBlockSecStatus(int firstBlock, int count,
                                                           unsigned char* status, int capacity,
                                                           int* length);
KELBO_EXPORT int KELBO_CALL ZRD_ISO15693_GetSystemInfo(unsigned char* uid /* 8 */,
                                                       unsigned char* dsfid, unsigned char* afi,
                                                       int* blockSize, int* memorySize,
                                                       unsigned char* icReference);
KELBO_EXPORT int KELBO_CALL ZRD_ISO15693_LockMultipleBlocks(int firstBlock, int count);
KELBO_EXPORT int KELBO_CALL ZRD_ISO15693_WriteAFI(int afi);
KELBO_EXPORT int KELBO_CALL ZRD_ISO15693_LockAFI(void);
KELBO_EXPORT int KELBO_CALL ZRD_ISO15693_WriteDSFID(int dsfid);
KELBO_EXPORT int KELBO_CALL ZRD_ISO15693_LockDSFID(void);
KELBO_EXPORT int KELBO_CALL ZRD_ISO15693_Inventory(unsigned char* uids, int capacity,
                                                   int* count);

/* MIFARE Classic (M1). */
KELBO_EXPORT int KELBO_CALL ZRD_MIFARE_Authentication(unsigned char sector,
                                                      const unsigned char* keyA /* 6 or null */,
                                                      const unsigned char* keyB /* 6 or null */);
KELBO_EXPORT int KELBO_CALL ZRD_MIFARE_ReadData(int block, unsigned char* data, int length);
/* The vendor's spelling of "Write" is part of its interface. */
KELBO_EXPORT int KELBO_CALL ZRD_MIFARE_WrtieData(int block, const unsigned char* data, int length);
KELBO_EXPORT int KELBO_CALL ZRD_MIFARE_IncrementValue(int block, int value);
KELBO_EXPORT int KELBO_CALL ZRD_MIFARE_DecrementValue(int block, int value);
KELBO_EXPORT int KELBO_CALL ZRD_MIFARE_ReadValue(int block, int* value);
KELBO_EXPORT int KELBO_CALL ZRD_MIFARE_InitValue(int block, int value);
KELBO_EXPORT int KELBO_CALL ZRD_MIFARE_WriteSectorTrailer(int sector,
                                                          const unsigned char* keyA /* 6 */,
                                                          const unsigned char* accessBits /* 4 */,
                                                          const unsigned char* keyB /* 6 */);

/* Optional entry points: a vendor library may lack them. */
KELBO_EXPORT int KELBO_CALL ZRD_BC_Read_Content(char* record /* 1290 */);
KELBO_EXPORT int KELBO_CALL ZRD_SetAntPower(int on);
KELBO_EXPORT int KELBO_CALL ZRD_Buzzer(int mode, int count, int duration);

/* Function pointer types, for binding at run time. */
typedef int(KELBO_CALL* ZRD_InitComm_Fn)(int);
typedef int(KELBO_CALL* ZRD_InitComm_Path_Fn)(const char*);
typedef int(KELBO_CALL* ZRD_CloseComm_Fn)(void);
typedef int(KELBO_CALL* ZRD_GetSAMID_Fn)(unsigned char*, int, int*);
typedef int(KELBO_CALL* ZRD_GetSAMIDToStr_Fn)(char*, int*);
typedef int(KELBO_CALL* ZRD_Authenticate_Fn)(void);
typedef int(KELBO_CALL* ZRD_ReadContent_Fn)(int);
typedef int(KELBO_CALL* ZRD_ReadContentPath_Fn)(const char*, int);
typedef int(KELBO_CALL* ZRD_SetIDCardInfo_Fn)(int);
typedef int(KELBO_CALL* ZRD_DecodeIDCardInfo_Fn)(char*, int);
typedef int(KELBO_CALL* ZRD_DecodeIDCardPhoto_Fn)(unsigned char*, int);
typedef int(KELBO_CALL* ZRD_StringConverter_Fn)(const char*, char*, int, int);
typedef int(KELBO_CALL* ZRD_ActivateCard_Fn)(int, unsigned char*, int*);
typedef int(KELBO_CALL* ZRD_ISO14443_TransApdu_Fn)(int, const unsigned char*, int, unsigned char*,
                                                   int*);
typedef int(KELBO_CALL* ZRD_TransCommand_Fn)(const unsigned char*, int, unsigned char*, int, int*);
typedef int(KELBO_CALL* ZRD_ISO15693_ReadSingleBlock_Fn)(int, int, unsigned char*, int, int*);
typedef int(KELBO_CALL* ZRD_ISO15693_WriteSingleBlock_Fn)(int, const unsigned char*, int);
typedef int(KELBO_CALL* ZRD_ISO15693_ReadMultiBlocks_Fn)(int, int, int, unsigned char*, int, int*);
typedef int(KELBO_CALL* ZRD_ISO15693_WriteMultipleBlocks_Fn)(int, int, const unsigned char*, int);
typedef int(KELBO_CALL* ZRD_ISO15693_GetBlockSecStatus_Fn)(int, int, unsigned char*, int, int*);
typedef int(KELBO_CALL* ZRD_ISO15693_GetSystemInfo_Fn)(unsigned char*, unsigned char*,
                                                       unsigned char*, int*, int*,
                                                       unsigned char*);
typedef int(KELBO_CALL* ZRD_ISO15693_LockMultipleBlocks_Fn)(int, int);
typedef int(KELBO_CALL* ZRD_ISO15693_WriteAFI_Fn)(int);
typedef int(KELBO_CALL* ZRD_ISO15693_LockAFI_Fn)(void);
typedef int(KELBO_CALL* ZRD_ISO15693_WriteDSFID_Fn)(int);
typedef int(KELBO_CALL* ZRD_ISO15693_LockDSFID_Fn)(void);
typedef int(KELBO_CALL* ZRD_ISO15693_Inventory_Fn)(unsigned char*, int, int*);
typedef int(KELBO_CALL* ZRD_MIFARE_Authentication_Fn)(unsigned char, const unsigned char*,
                                                      const unsigned char*);
typedef int(KELBO_CALL* ZRD_MIFARE_ReadData_Fn)(int, unsigned char*, int);
typedef int(KELBO_CALL* ZRD_MIFARE_WrtieData_Fn)(int, const unsigned char*, int);
typedef int(KELBO_CALL* ZRD_MIFARE_IncrementValue_Fn)(int, int);
typedef int(KELBO_CALL* ZRD_MIFARE_DecrementValue_Fn)(int, int);
typedef int(KELBO_CALL* ZRD_MIFARE_ReadValue_Fn)(int, int*);
typedef int(KELBO_CALL* ZRD_MIFARE_InitValue_Fn)(int, int);
typedef int(KELBO_CALL* ZRD_MIFARE_WriteSectorTrailer_Fn)(int, const unsigned char*,
                                                          const unsigned char*,
                                                          const unsigned char*);
typedef int(KELBO_CALL* ZRD_BC_Read_Content_Fn)(char*);
typedef int(KELBO_CALL* ZRD_SetAntPower_Fn)(int);
typedef int(KELBO_CALL* ZRD_Buzzer_Fn)(int, int, int);

#ifdef __cplusplus
}
#endif

#endif /* KELBO_API_H_ */
