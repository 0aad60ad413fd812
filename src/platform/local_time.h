// Conversion of a calendar time to the local time zone, thread-safe
// (localtime_r on POSIX, localtime_s on Windows).
#pragma once

#include <ctime>

namespace platform {

// False when the time cannot be represented; `out` is then unspecified.
bool localTime(std::time_t seconds, std::tm& out);

}  // namespace platform
