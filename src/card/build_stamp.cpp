#include "card/build_stamp.h"

// Kept alone in this file so that the stamp is simply this file's compile time.
const char* buildStamp() { return __DATE__ " " __TIME__; }
