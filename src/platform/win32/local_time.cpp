/*
 * Fills out with local calendar time through localtime_s, and returns false when that fails.
 */
#include "platform/local_time.h"

#include <time.h>

namespace platform {

bool localTime(std::time_t seconds, std::tm& out) { return localtime_s(&out, &seconds) == 0; }

}  // namespace platform
