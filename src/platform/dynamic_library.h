// Run-time loading of shared libraries.
#pragma once

#include <string>

namespace platform {

using LibraryHandle = void*;

// File name of the card reader's vendor library on this system
// ("kelbo.dll" on Windows, "libkelbo.so" on Linux).
const char* vendorLibraryFileName();

// Loads the library; on failure returns null and sets `errorCode` to the
// system's code (dlopen has none: POSIX reports 0 there, see lastLoadErrorText).
LibraryHandle loadLibrary(const std::string& path, unsigned long& errorCode);

// The text of the last loading failure on this thread (dlerror on POSIX,
// the system text on Windows).
std::string lastLoadErrorText();
// Whether loadLibrary's error code tells why a load failed (Windows), or
// only the text does (POSIX).
bool loadErrorCodeTellsWhy();

void* findSymbol(LibraryHandle library, const char* name);

// What to install when the vendor library was built for `libraryBits` and
// the gateway for `gatewayBits`: on Windows the gateway's MSI of the
// library's width, or the vendor's library of the gateway's width; on Linux,
// whose package comes in one width, the vendor's library.
std::string otherWidthRemedy(int libraryBits, int gatewayBits);

void freeLibrary(LibraryHandle library);

}  // namespace platform
