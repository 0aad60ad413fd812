// When this program was built.
#pragma once

// "Mmm dd yyyy hh:mm:ss", the day padded with a blank (e.g. "Sep  6 2025
// 23:18:15"): the local time of the last build.
const char* buildStamp();
