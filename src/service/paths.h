// Moved to files/paths.h; this forward goes once no file includes it.
#pragma once

#include "files/paths.h"
