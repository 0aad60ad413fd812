/* Test control interface of the simulated card reader. Exported beside the
 * vendor entry points with their own prefix, so tests can reach every failure
 * path of the gateway through its real loading code. A real vendor library
 * has none of these; the gateway never binds them.
 */
#ifndef KELBO_SIM_CONTROL_H_
#define KELBO_SIM_CONTROL_H_

#include "kelbo_api.h"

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

/* Back to the profile read at load (reader-sim.conf beside the library, or the
 * default deck): port closed, antenna on, cards and data as in the profile,
 * no forced statuses, no delay, call counts and call log cleared. */
KELBO_EXPORT int KELBO_CALL SIM_Reset(void);

/* Replace the current deck by the profile at `path` (then as SIM_Reset).
 * Returns KELBO_ERR_IO when the file cannot be read. */
KELBO_EXPORT int KELBO_CALL SIM_LoadProfile(const char* path);

/* Put a card on the reader (present = 1) or take it off (0). */
KELBO_EXPORT int KELBO_CALL SIM_SetCardPresent(int card, int present);

/* Make every later call of `entryPoint` (e.g. "ZRD_Buzzer") return `status`
 * without doing anything, until SIM_ClearForcedStatuses or SIM_Reset. */
KELBO_EXPORT int KELBO_CALL SIM_ForceStatus(const char* entryPoint, int status);
KELBO_EXPORT int KELBO_CALL SIM_ClearForcedStatuses(void);

/* Number of calls of `entryPoint` since the last reset. */
KELBO_EXPORT int KELBO_CALL SIM_CallCount(const char* entryPoint);

/* Every entry-point call since the last reset, one per line, as
 * "<thread number> <entry point>\n" in call order. Writes at most `capacity`
 * bytes including the terminating zero; returns the full length needed. */
KELBO_EXPORT int KELBO_CALL SIM_CallLog(char* out, int capacity);

/* Make every entry point sleep `milliseconds` before it answers, to widen
 * race windows in concurrency tests. */
KELBO_EXPORT int KELBO_CALL SIM_SetCallDelay(int milliseconds);

#ifdef __cplusplus
}
#endif

#endif /* KELBO_SIM_CONTROL_H_ */
