/* A vendor-library stand-in that leaves entry points out, for the wrapper's
 * binding tests. Built without ZRD_ReadContentPath (a mandatory name), and
 * without the three optional names; with SLOW_CLOSE, ZRD_CloseComm also takes
 * a second, so a run's stop is still in progress long after it began. Bound
 * entry points answer a value derived from their arguments so a test can see
 * the call went through. */
#if defined(SLOW_CLOSE) && !defined(_WIN32)
#define _POSIX_C_SOURCE 200809L
#endif

#include "kelbo/kelbo_api.h"

#include <stddef.h>

#ifdef SLOW_CLOSE
#ifdef _WIN32
#include <windows.h>
/* Sleep takes milliseconds, so 1000 is the one second the close waits. */
static void pauseOneSecond(void) { Sleep(1000); }
#else
#include <time.h>
/* nanosleep is declared only with the POSIX feature macro defined at the top, before any include;
   its result is ignored, so an interrupted sleep ends early. */
static void pauseOneSecond(void) {
  struct timespec rest = {1, 0};
  nanosleep(&rest, NULL);
}
#endif
#endif

/* Returning port + 1 lets a test see the call reached this code: InitComm(41) answers 42. */
int KELBO_CALL ZRD_InitComm(int port) { return port + 1; }
/* Answers 1 for a null path and 0 for any other. */
int KELBO_CALL ZRD_InitComm_Path(const char* p) { return p == NULL; }
#ifdef SLOW_CLOSE
/* The one-second pause keeps a stop in progress while a test looks at it. */
int KELBO_CALL ZRD_CloseComm(void) {
  pauseOneSecond();
  return 0;
}
#else
int KELBO_CALL ZRD_CloseComm(void) { return 0; }
#endif
int KELBO_CALL ZRD_GetSAMID(unsigned char* s, int c, int* l) { (void)s; (void)c; (void)l; return 0; }
int KELBO_CALL ZRD_GetSAMIDToStr(char* t, int* v) { (void)t; (void)v; return 0; }
int KELBO_CALL ZRD_Authenticate(void) { return 0; }
int KELBO_CALL ZRD_ReadContent(int mode) { return mode; }
#ifndef LEAVE_OUT_MANDATORY
/* Defining LEAVE_OUT_MANDATORY drops this name, and the wrapper then refuses the whole library
   with "load'ReadContentPath()'failed!". */
int KELBO_CALL ZRD_ReadContentPath(const char* d, int m) { (void)d; return m; }
#endif
int KELBO_CALL ZRD_SetIDCardInfo(int c) { return c; }
int KELBO_CALL ZRD_DecodeIDCardInfo(char* r, int c) { (void)r; return c; }
/* Echoes the format argument, so the test sees the fixed value the wrapper passes: 1. */
int KELBO_CALL ZRD_DecodeIDCardPhoto(unsigned char* p, int f) { (void)p; return f; }
int KELBO_CALL ZRD_StringConverter(const char* i, char* o, int c, int d) { (void)i; (void)o; (void)c; return d; }
/* Writes zero through the length pointer, so callers must pass a valid one; the answer is the card
   type. */
int KELBO_CALL ZRD_ActivateCard(int t, unsigned char* a, int* l) { (void)a; *l = 0; return t; }
int KELBO_CALL ZRD_ISO14443_TransApdu(int t, const unsigned char* c, int cl, unsigned char* r, int* rl) {
  (void)c; (void)cl; (void)r; *rl = 0; return t;
}
int KELBO_CALL ZRD_TransCommand(const unsigned char* c, int cl, unsigned char* r, int cap, int* rl) {
  (void)c; (void)cl; (void)r; (void)cap; *rl = 0; return 0;
}
int KELBO_CALL ZRD_ISO15693_ReadSingleBlock(int f, int b, unsigned char* d, int c, int* l) {
  (void)f; (void)d; (void)c; *l = 0; return b;
}
int KELBO_CALL ZRD_ISO15693_WriteSingleBlock(int b, const unsigned char* d, int l) { (void)d; (void)l; return b; }
int KELBO_CALL ZRD_ISO15693_ReadMultiBlocks(int f, int b, int n, unsigned char* d, int c, int* l) {
  (void)f; (void)b; (void)n; (void)d; (void)c; *l = 0; return 0;
}
int KELBO_CALL ZRD_ISO15693_WriteMultipleBlocks(int b, int n, const unsigned char* d, int l) {
  (void)b; (void)n; (void)d; (void)l; return 0;
}
int KELBO_CALL ZRD_ISO15693_GetBlockSecStatus(int b, int n, unsigned char* s, int c, int* l) {
  (void)b; (void)n; (void)s; (void)c; *l = 0; return 0;
}
int KELBO_CALL ZRD_ISO15693_GetSystemInfo(unsigned char* u, unsigned char* d, unsigned char* a, int* bs,
                               int* ms, unsigned char* ic) {
  (void)u; (void)d; (void)a; (void)bs; (void)ms; (void)ic; return 0;
}
int KELBO_CALL ZRD_ISO15693_LockMultipleBlocks(int b, int n) { (void)b; (void)n; return 0; }
/* The AFI and DSFID writes echo the value written: WriteAFI(1) answers 1. */
int KELBO_CALL ZRD_ISO15693_WriteAFI(int afi) { return afi; }
int KELBO_CALL ZRD_ISO15693_LockAFI(void) { return 0; }
int KELBO_CALL ZRD_ISO15693_WriteDSFID(int d) { return d; }
int KELBO_CALL ZRD_ISO15693_LockDSFID(void) { return 0; }
int KELBO_CALL ZRD_ISO15693_Inventory(unsigned char* u, int c, int* n) { (void)u; (void)c; *n = 0; return 0; }
int KELBO_CALL ZRD_MIFARE_Authentication(unsigned char s, const unsigned char* a, const unsigned char* b) {
  (void)a; (void)b; return s;
}
int KELBO_CALL ZRD_MIFARE_ReadData(int b, unsigned char* d, int l) { (void)d; (void)l; return b; }
int KELBO_CALL ZRD_MIFARE_WrtieData(int b, const unsigned char* d, int l) { (void)d; (void)l; return b; }
/* IncrementValue(3, 4) answers 7; decrement subtracts and InitValue multiplies, so each call's
   arguments can be checked from its answer. */
int KELBO_CALL ZRD_MIFARE_IncrementValue(int b, int v) { return b + v; }
int KELBO_CALL ZRD_MIFARE_DecrementValue(int b, int v) { return b - v; }
/* Copies the block number into the value: ReadValue(9, &v) sets v to 9 and answers 0. */
int KELBO_CALL ZRD_MIFARE_ReadValue(int b, int* v) { *v = b; return 0; }
int KELBO_CALL ZRD_MIFARE_InitValue(int b, int v) { return b * v; }
/* The last entry point answers its sector; no Buzzer, antenna-power or bank-record entry point is
   defined, so those wrapper calls answer KELBO_ERR_UNBOUND. */
int KELBO_CALL ZRD_MIFARE_WriteSectorTrailer(int s, const unsigned char* a, const unsigned char* x,
                                  const unsigned char* b) {
  (void)a; (void)x; (void)b; return s;
}
