#include "platform/dynamic_library.h"

#include <dlfcn.h>

namespace platform {

namespace {
// dlerror() text of the last failed load on this thread; dlerror itself is
// cleared by the next call, so keep it until asked.
thread_local std::string t_lastLoadError;
}  // namespace

const char* vendorLibraryFileName() { return "libkelbo.so"; }

LibraryHandle loadLibrary(const std::string& path, unsigned long& errorCode) {
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* text = dlerror();
    t_lastLoadError = text != nullptr ? text : "";
    errorCode = 0;  // dlopen reports no numeric code
  }
  return handle;
}

std::string lastLoadErrorText() { return t_lastLoadError; }

void* findSymbol(LibraryHandle library, const char* name) {
  if (library == nullptr) return nullptr;
  return dlsym(library, name);
}

void freeLibrary(LibraryHandle library) {
  if (library != nullptr) dlclose(library);
}

bool loadErrorCodeTellsWhy() { return false; }  // dlopen reports no code

std::string otherWidthRemedy(int /*libraryBits*/, int gatewayBits) {
  return "the reader vendor's " + std::to_string(gatewayBits) + "-bit " + vendorLibraryFileName();
}

}  // namespace platform
