/*
 * Finds the directory of the library file that holds kAnchor by asking the system loader which
 * module contains that object's address, and splits and joins paths. Every failure yields an empty
 * string rather than a guess.
 */
#include "library_path.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace sim {

namespace {
// Any object of this library: the system maps its address to the file.
const char kAnchor = 0;
}  // namespace

std::string libraryDirectory() {
  std::string file;
#ifdef _WIN32
  HMODULE module = nullptr;
  // Looking up by address leaves the module's reference count as it is, so no matching release is
  // needed.
  if (!GetModuleHandleExA(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          &kAnchor, &module)) {
    return "";
  }
  char buffer[MAX_PATH];
  const DWORD n = GetModuleFileNameA(module, buffer, MAX_PATH);
  // A result of MAX_PATH means the name may have been cut short, so it is refused like a failure.
  if (n == 0 || n >= MAX_PATH) return "";
  file.assign(buffer, n);
#else
  Dl_info info;
  if (dladdr(&kAnchor, &info) == 0 || info.dli_fname == nullptr) return "";
  file = info.dli_fname;
#endif
  return directoryOf(file);
}

std::string directoryOf(const std::string& path) {
  const std::size_t cut = path.find_last_of("/\\");
  if (cut == std::string::npos) return ".";
  // A path such as "/lib.so" keeps its root "/" instead of becoming empty.
  if (cut == 0) return path.substr(0, 1);
  return path.substr(0, cut);
}

std::string resolvePath(const std::string& directory, const std::string& path) {
  const bool absolute = (!path.empty() && (path[0] == '/' || path[0] == '\\')) ||
                        (path.size() > 1 && path[1] == ':');
  if (absolute || directory.empty()) return path;
  return directory + kPathSeparator + path;
}

}  // namespace sim
