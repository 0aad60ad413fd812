#include "card/build_stamp.h"

// Written by the build at every build (cmake/build_stamp.cmake).
#include "build_stamp_value.h"

const char* buildStamp() { return PELLAVOX_BUILD_STAMP; }
