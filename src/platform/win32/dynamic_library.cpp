/*
 * Wraps the Win32 loader for the vendor library. On failure loadLibrary returns a null handle and
 * records the system code both in errorCode and in a per-thread variable. lastLoadErrorText later
 * turns that code into one line of text, or "error N" when the system has none. errorCode is
 * written only on failure, so callers must set it to zero before the call.
 */
#include "platform/dynamic_library.h"

#include "platform/win32/windows_headers.h"

namespace platform {

namespace {
// GetLastError of the last failed load on this thread, kept for its text.
thread_local unsigned long t_lastLoadError = 0;
}  // namespace

const char* vendorLibraryFileName() { return "kelbo.dll"; }

LibraryHandle loadLibrary(const std::string& path, unsigned long& errorCode) {
  HMODULE module = LoadLibraryA(path.c_str());
  if (module == nullptr) {
    t_lastLoadError = GetLastError();
    errorCode = t_lastLoadError;
  }
  return reinterpret_cast<LibraryHandle>(module);
}

std::string lastLoadErrorText() {
  std::string text = win32::formatMessageLine(t_lastLoadError);
  if (text.empty()) text = "error " + std::to_string(t_lastLoadError);
  return text;
}

void* findSymbol(LibraryHandle library, const char* name) {
  if (library == nullptr) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void freeLibrary(LibraryHandle library) {
  if (library != nullptr) FreeLibrary(static_cast<HMODULE>(library));
}

bool loadErrorCodeTellsWhy() { return true; }  // LoadLibrary sets the system error code

// Builds the advice text from two choices: the installer whose suffix matches libraryBits, or a
// vendor library of the gateway's width. A libraryBits of 32 picks the x86 installer and any other
// value picks the x64 one.
std::string otherWidthRemedy(int libraryBits, int gatewayBits) {
  const char* msi = libraryBits == 32 ? "-x86.msi" : "-x64.msi";
  return "the " + std::to_string(libraryBits) + "-bit gateway (pellavox-" PELLAVOX_VERSION + msi +
         ") or the reader vendor's " + std::to_string(gatewayBits) + "-bit " +
         vendorLibraryFileName();
}

}  // namespace platform
