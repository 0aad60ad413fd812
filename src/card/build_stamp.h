// When this program was built.
#pragma once

// "Mmm dd yyyy hh:mm:ss", the day padded with a blank (e.g. "Sep  6 2025
// 23:18:15"): the time build_stamp.cpp was last compiled.
const char* buildStamp();
