// What the version text says about this build.
#pragma once

#include <string>

// "WebSocket Service v1.0.0"
const char* versionLine();
// "Build: Sep  6 2025 23:18:15 (Linux x86-64)": the compiler's date and time
// of this file, then the system and processor the build is for.
std::string buildLine();
