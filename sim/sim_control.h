/* Test control interface of the simulated card reader. Exported beside the
 * vendor entry points with their own prefix, so tests can reach every failure
 * path of the gateway through its real loading code. A real vendor library
 * has none of these; the gateway never binds them.
 */
#ifndef KELBO_SIM_CONTROL_H_
#define KELBO_SIM_CONTROL_H_

#include "kelbo/kelbo_api.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Cards the simulated reader can hold. */
enum {
  SIM_CARD_IDCARD = 1,
  SIM_CARD_M1 = 2,
  SIM_CARD_CPU_CONTACT = 3,
  SIM_CARD_CPU_CONTACTLESS = 4,
  SIM_CARD_ISO15693 = 5,
  SIM_CARD_BANK = 6
};

/* Back to the profile (reader-sim.conf beside the library, read again, or the
 * default deck when there is none): port closed, cards and data as in the
 * profile, no forced statuses, no delay, call counts and call log cleared,
 * thread numbers of the call log counted from 1 again. */
KELBO_EXPORT int KELBO_CALL SIM_Reset(void);

/* Replace the current deck by the profile at `path` (then as SIM_Reset; a
 * later SIM_Reset goes back to the profile beside the library). Returns
 * KELBO_ERR_IO, changing nothing, when the file cannot be read. */
KELBO_EXPORT int KELBO_CALL SIM_LoadProfile(const char* path);

/* Put a card on the reader (present = 1) or take it off (0). Either way the
 * card must be found/activated again; what was written to it stays. */
KELBO_EXPORT int KELBO_CALL SIM_SetCardPresent(int card, int present);

/* Make every later call of `entryPoint` (e.g. "ZRD_Buzzer") return `status`
 * without doing anything (it is still counted and logged), until
 * SIM_ClearForcedStatuses or SIM_Reset. KELBO_ERR_PARAM for an unknown name. */
KELBO_EXPORT int KELBO_CALL SIM_ForceStatus(const char* entryPoint, int status);
KELBO_EXPORT int KELBO_CALL SIM_ClearForcedStatuses(void);

/* Number of calls of `entryPoint` since the last reset, failed and forced
 * calls included; KELBO_ERR_PARAM for an unknown name. The SIM_ calls are
 * neither counted nor logged. */
KELBO_EXPORT int KELBO_CALL SIM_CallCount(const char* entryPoint);

/* Every entry-point call since the last reset, one per line, as
 * "<thread number> <entry point>\n" in call order; thread numbers are 1, 2, ...
 * in the order threads first call after the reset. Writes at most `capacity`
 * bytes including the terminating zero; returns the log's full length without
 * that zero (so capacity must exceed it). Only the last ~1 MB is kept. */
KELBO_EXPORT int KELBO_CALL SIM_CallLog(char* out, int capacity);

/* Make every entry point sleep `milliseconds` (0 to 60000) before it
 * answers, to widen race windows in concurrency tests. The sleep happens after
 * the call is logged and outside the reader's lock, so calls from other
 * threads overlap it. */
KELBO_EXPORT int KELBO_CALL SIM_SetCallDelay(int milliseconds);

#ifdef __cplusplus
}
#endif

#endif /* KELBO_SIM_CONTROL_H_ */
