// The width (32 or 64 bits) a library file was built for, read from its
// header. A process loads libraries of its own width only, and the loader's
// own answer ("err=193", "wrong ELF class") does not tell an administrator
// which library or gateway to get instead; this does.
#pragma once

#include <string>

// 32 or 64 from the file's header: an ELF file's class, a PE file's machine
// (x86 or x86-64). 0 when the file cannot be read or is neither.
int libraryBits(const std::string& path);

// The width of this gateway's own code.
int gatewayBits();

// The ERROR line for a library that failed to load because it was built for
// the other width ("kelbo.dll is a 32-bit library and this gateway is 64-bit:
// install ..."); empty when its width is the gateway's or cannot be told.
std::string otherWidthMessage(const std::string& path);
