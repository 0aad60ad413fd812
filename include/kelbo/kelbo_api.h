/* The card reader's vendor library interface: every entry point the gateway
 * binds, with the argument shapes the gateway passes, the card-type codes and
 * the buffer sizes. It belongs to neither side: the gateway's wrapper
 * (src/sdk) binds it and the simulated reader (sim/) implements it, so it
 * sits in a root of its own that both reach, as a vendor's include directory
 * would, and neither sees the other's headers through it.
 *
 * Every entry point returns a 32-bit status; 0 is success. Buffer sizes in the
 * comments are what the gateway's callers allocate: an implementation never
 * writes more than that.
 */
#ifndef KELBO_API_H_
#define KELBO_API_H_

/* Windows readers' libraries use __stdcall (it matters on 32-bit Windows
 * only; 64-bit Windows has one convention). A build for a vendor library made
 * with __cdecl defines KELBO_CDECL (CMake: -DPELLAVOX_KELBO_CDECL=ON). */
#if defined(_WIN32) && !defined(KELBO_CDECL)
#define KELBO_CALL __stdcall
#else
#define KELBO_CALL
#endif

/* 32-bit __stdcall names may be exported decorated, "_ZRD_InitComm@4" (the
 * stack column of the list below gives the number); the wrapper then looks
 * for that name when the plain one is missing. */
#if defined(_WIN32) && (defined(__i386__) || defined(_M_IX86)) && !defined(KELBO_CDECL)
#define KELBO_DECORATED_NAMES 1
#else
#define KELBO_DECORATED_NAMES 0
#endif

#ifdef _WIN32
#ifdef KELBO_BUILDING_LIBRARY
#define KELBO_EXPORT __declspec(dllexport)
#else
#define KELBO_EXPORT
#endif
#else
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

/* Card types of ZRD_ActivateCard and ZRD_ISO14443_TransApdu, and the answer
 * activation gives. */
enum {
  KELBO_CARD_TYPE_ISO15693 = 3,          /* ISO 15693 tag: 8-byte UID, E0 first */
  KELBO_CARD_TYPE_M1 = 5,                /* MIFARE Classic: 4-byte UID */
  KELBO_CARD_TYPE_CPU_CONTACT = 6,       /* contact CPU card: ATR */
  KELBO_CARD_TYPE_CPU_CONTACTLESS = 17,  /* contactless CPU card: ATS */
  KELBO_CARD_TYPE_BANK = 18              /* contactless bank card: 4-byte UID */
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

/* A library without a mandatory entry point is refused; one without an
 * optional entry point still loads, and that entry point answers
 * KELBO_ERR_UNBOUND through the wrapper. */
#define KELBO_MANDATORY 1
#define KELBO_OPTIONAL 0

/* The entry points, each listed once; the declarations below, the function
 * pointer types and the wrapper's binding and forwarding are all expanded
 * from this list, so none of them can drift from another. The wrapper binds
 * in this order. A row is
 *
 *   X(name, ret, params, args, need, stack)
 *
 *   name    the exported name without its "ZRD_" prefix; the wrapper's
 *           operation of the same name forwards to it
 *   ret     return type
 *   params  parenthesised parameter list, with names
 *   args    the same names, parenthesised, as a call passes them on
 *   need    KELBO_MANDATORY or KELBO_OPTIONAL
 *   stack   bytes of arguments on a 32-bit stack, the number a decorated
 *           __stdcall name carries (_ZRD_InitComm@4)
 */
#define KELBO_ENTRY_POINTS(X)                                                                   \
  /* Communication port. */                                                                     \
  X(InitComm, int, (int port), (port), KELBO_MANDATORY, 4)                                      \
  X(InitComm_Path, int, (const char* devicePath), (devicePath), KELBO_MANDATORY, 4)             \
  X(CloseComm, int, (void), (), KELBO_MANDATORY, 0)                                             \
  /* Security module (reader serial number). */                                                 \
  X(GetSAMID, int, (unsigned char* samid, int capacity, int* length), (samid, capacity, length), \
    KELBO_MANDATORY, 12)                                                                        \
  X(GetSAMIDToStr, int, (char* text /* 100 */, int* value), (text, value), KELBO_MANDATORY, 8)  \
  /* Identity card. */                                                                          \
  X(Authenticate, int, (void), (), KELBO_MANDATORY, 0)                                          \
  X(ReadContent, int, (int mode), (mode), KELBO_MANDATORY, 4)                                   \
  X(ReadContentPath, int, (const char* directory, int mode), (directory, mode), KELBO_MANDATORY, \
    8)                                                                                          \
  X(SetIDCardInfo, int, (int charset), (charset), KELBO_MANDATORY, 4)                           \
  X(DecodeIDCardInfo, int, (char* record /* 3076 */, int charset), (record, charset),           \
    KELBO_MANDATORY, 8)                                                                         \
  X(DecodeIDCardPhoto, int, (unsigned char* photo /* 38864 */, int format), (photo, format),    \
    KELBO_MANDATORY, 8)                                                                         \
  X(StringConverter, int, (const char* input, char* output, int capacity, int direction),       \
    (input, output, capacity, direction), KELBO_MANDATORY, 16)                                  \
  /* Card activation (KELBO_CARD_TYPE_*) and APDU exchange. */                                  \
  X(ActivateCard, int, (int cardType, unsigned char* answer /* >= 64 */, int* length),          \
    (cardType, answer, length), KELBO_MANDATORY, 12)                                            \
  X(ISO14443_TransApdu, int,                                                                    \
    (int cardType, const unsigned char* command, int commandLength,                             \
     unsigned char* response /* 512 */, int* responseLength),                                   \
    (cardType, command, commandLength, response, responseLength), KELBO_MANDATORY, 20)          \
  X(TransCommand, int,                                                                          \
    (const unsigned char* command, int commandLength, unsigned char* response, int capacity,    \
     int* responseLength),                                                                      \
    (command, commandLength, response, capacity, responseLength), KELBO_MANDATORY, 20)          \
  /* ISO 15693 tags. */                                                                         \
  X(ISO15693_ReadSingleBlock, int,                                                              \
    (int flags, int block, unsigned char* data, int capacity, int* length),                     \
    (flags, block, data, capacity, length), KELBO_MANDATORY, 20)                                \
  X(ISO15693_WriteSingleBlock, int, (int block, const unsigned char* data, int length),         \
    (block, data, length), KELBO_MANDATORY, 12)                                                 \
  X(ISO15693_ReadMultiBlocks, int,                                                              \
    (int flags, int firstBlock, int count, unsigned char* data, int capacity, int* length),     \
    (flags, firstBlock, count, data, capacity, length), KELBO_MANDATORY, 24)                    \
  X(ISO15693_WriteMultipleBlocks, int,                                                          \
    (int firstBlock, int count, const unsigned char* data, int length),                         \
    (firstBlock, count, data, length), KELBO_MANDATORY, 16)                                     \
  X(ISO15693_GetBlockSecStatus, int,                                                            \
    (int firstBlock, int count, unsigned char* status, int capacity, int* length),              \
    (firstBlock, count, status, capacity, length), KELBO_MANDATORY, 20)                         \
  X(ISO15693_GetSystemInfo, int,                                                                \
    (unsigned char* uid /* 8 */, unsigned char* dsfid, unsigned char* afi, int* blockSize,      \
     int* memorySize, unsigned char* icReference),                                              \
    (uid, dsfid, afi, blockSize, memorySize, icReference), KELBO_MANDATORY, 24)                 \
  X(ISO15693_LockMultipleBlocks, int, (int firstBlock, int count), (firstBlock, count),         \
    KELBO_MANDATORY, 8)                                                                         \
  X(ISO15693_WriteAFI, int, (int afi), (afi), KELBO_MANDATORY, 4)                               \
  X(ISO15693_LockAFI, int, (void), (), KELBO_MANDATORY, 0)                                      \
  X(ISO15693_WriteDSFID, int, (int dsfid), (dsfid), KELBO_MANDATORY, 4)                         \
  X(ISO15693_LockDSFID, int, (void), (), KELBO_MANDATORY, 0)                                    \
  X(ISO15693_Inventory, int, (unsigned char* uids, int capacity, int* count),                   \
    (uids, capacity, count), KELBO_MANDATORY, 12)                                               \
  /* MIFARE Classic (M1). */                                                                    \
  X(MIFARE_Authentication, int,                                                                 \
    (unsigned char sector, const unsigned char* keyA /* 6 or null */,                           \
     const unsigned char* keyB /* 6 or null */),                                                \
    (sector, keyA, keyB), KELBO_MANDATORY, 12)                                                  \
  X(MIFARE_ReadData, int, (int block, unsigned char* data, int length), (block, data, length),  \
    KELBO_MANDATORY, 12)                                                                        \
  /* The vendor's spelling of "Write" is part of its interface. */                              \
  X(MIFARE_WrtieData, int, (int block, const unsigned char* data, int length),                  \
    (block, data, length), KELBO_MANDATORY, 12)                                                 \
  X(MIFARE_IncrementValue, int, (int block, int value), (block, value), KELBO_MANDATORY, 8)     \
  X(MIFARE_DecrementValue, int, (int block, int value), (block, value), KELBO_MANDATORY, 8)     \
  X(MIFARE_ReadValue, int, (int block, int* value), (block, value), KELBO_MANDATORY, 8)         \
  X(MIFARE_InitValue, int, (int block, int value), (block, value), KELBO_MANDATORY, 8)          \
  X(MIFARE_WriteSectorTrailer, int,                                                             \
    (int sector, const unsigned char* keyA /* 6 */, const unsigned char* accessBits /* 4 */,    \
     const unsigned char* keyB /* 6 */),                                                        \
    (sector, keyA, accessBits, keyB), KELBO_MANDATORY, 16)                                      \
  /* Optional: a vendor library may lack them. */                                               \
  X(BC_Read_Content, int, (char* record /* 1290 */), (record), KELBO_OPTIONAL, 4)               \
  X(SetAntPower, int, (int on), (on), KELBO_OPTIONAL, 4)                                        \
  X(Buzzer, int, (int mode, int count, int duration), (mode, count, duration), KELBO_OPTIONAL,  \
    12)

/* The declarations, and ZRD_<name>_Fn, the pointer type for binding at run
 * time. */
#define KELBO_DECLARE_ENTRY_POINT(name, ret, params, args, need, stack) \
  KELBO_EXPORT ret KELBO_CALL ZRD_##name params;                        \
  typedef ret(KELBO_CALL* ZRD_##name##_Fn) params;
KELBO_ENTRY_POINTS(KELBO_DECLARE_ENTRY_POINT)
#undef KELBO_DECLARE_ENTRY_POINT

#ifdef __cplusplus
}
#endif

#endif /* KELBO_API_H_ */
