#include "sdk/kelbo_sdk.h"

#include <cstdio>

#include "log/logger.h"
#include "sdk/library_width.h"

namespace {

// Writes "load'<name>()'failed!" for entry point ZRD_<name>.
void writeBindError(char* errorText, std::size_t size, const char* name) {
  if (errorText == nullptr || size == 0) return;
  std::snprintf(errorText, size, "load'%s()'failed!", name);
}

// The plain name first (a .def file's export, and every 64-bit library),
// then the decorated one a 32-bit __stdcall export keeps without a .def
// file; `decorated` is null where names are never decorated.
template <typename Fn>
bool bindEntry(platform::LibraryHandle module, const char* plain, const char* decorated,
               const char* name, Fn& slot, char* errorText, std::size_t size) {
  void* symbol = platform::findSymbol(module, plain);
  if (symbol == nullptr && decorated != nullptr) symbol = platform::findSymbol(module, decorated);
  slot = reinterpret_cast<Fn>(symbol);
  if (slot == nullptr) writeBindError(errorText, size, name);
  return slot != nullptr;
}

#if KELBO_DECORATED_NAMES
#define KELBO_SDK_DECORATED(name, stack) "_ZRD_" #name "@" #stack
#else
#define KELBO_SDK_DECORATED(name, stack) nullptr
#endif

// The stack column of the list is what a 32-bit __stdcall name will be
// decorated with; every argument is an int, a char or a pointer, one 4-byte
// slot each there, so the column must be four times the argument count.
template <typename Ret, typename... Args>
constexpr int argumentCount(Ret(KELBO_CALL*)(Args...)) {
  return static_cast<int>(sizeof...(Args));
}
#define KELBO_SDK_CHECK_STACK(name, ret, params, args, need, stack)         \
  static_assert(stack == 4 * argumentCount(static_cast<ZRD_##name##_Fn>(nullptr)), \
                "stack bytes of ZRD_" #name);
KELBO_ENTRY_POINTS(KELBO_SDK_CHECK_STACK)
#undef KELBO_SDK_CHECK_STACK

void reportLoadFailure(const std::string& fileName, unsigned long errorCode, char* errorText,
                       std::size_t size) {
  if (errorText != nullptr && size > 0) {
    std::snprintf(errorText, size, "load .so failed, err=%lu.", errorCode);
  }
  // Where the code says why, the caller's two ERROR lines are all that log
  // watchers expect; elsewhere (err=0) only the loader's text tells.
  std::string why = "Cannot load " + fileName + ": " + platform::lastLoadErrorText();
  if (platform::loadErrorCodeTellsWhy()) {
    Logger::instance().debug(why);
  } else {
    Logger::instance().error(why);
  }
  // Neither tells an administrator what to install instead; the file's
  // header does when the widths differ.
  const std::string otherWidth = otherWidthMessage(fileName);
  if (!otherWidth.empty()) Logger::instance().error(otherWidth);
}

}  // namespace

KelboSDK::~KelboSDK() { unload(); }

bool KelboSDK::load(const std::string& path, char* errorText, std::size_t errorTextSize) {
  if (isLoaded()) return true;

  std::string fileName = path.empty() ? platform::vendorLibraryFileName() : path.substr(0, 1023);
  unsigned long errorCode = 0;
  platform::LibraryHandle module = platform::loadLibrary(fileName, errorCode);
  if (module == nullptr) {
    reportLoadFailure(fileName, errorCode, errorText, errorTextSize);
    return false;
  }
  if (!bindMandatory(module, errorText, errorTextSize)) {
    // A half-bound library must not look loaded: a retry would report success.
    clearBindings();
    platform::freeLibrary(module);
    return false;
  }
  bindOptional(module, errorText, errorTextSize);
  module_.store(module);
  return true;
}

#define KELBO_SDK_BIND(name, stack) \
  bindEntry(module, "ZRD_" #name, KELBO_SDK_DECORATED(name, stack), #name, name##_, e, n)

// In list order, stopping at the first one missing, so its name is the one
// the error text gives.
bool KelboSDK::bindMandatory(platform::LibraryHandle module, char* e, std::size_t n) {
  bool bound = true;
#define KELBO_SDK_BIND_MANDATORY(name, ret, params, args, need, stack) \
  if (need == KELBO_MANDATORY && bound) bound = KELBO_SDK_BIND(name, stack);
  KELBO_ENTRY_POINTS(KELBO_SDK_BIND_MANDATORY)
#undef KELBO_SDK_BIND_MANDATORY
  return bound;
}

// A library without them still loads; their actions then answer -34, and the
// error text names the last one missing.
void KelboSDK::bindOptional(platform::LibraryHandle module, char* e, std::size_t n) {
#define KELBO_SDK_BIND_OPTIONAL(name, ret, params, args, need, stack) \
  if (need == KELBO_OPTIONAL) KELBO_SDK_BIND(name, stack);
  KELBO_ENTRY_POINTS(KELBO_SDK_BIND_OPTIONAL)
#undef KELBO_SDK_BIND_OPTIONAL
}

#undef KELBO_SDK_BIND

void KelboSDK::unload() {
  platform::LibraryHandle module = module_.exchange(nullptr);
  if (module != nullptr) platform::freeLibrary(module);
}

bool KelboSDK::isLoaded() const { return module_.load() != nullptr; }

void KelboSDK::clearBindings() {
#define KELBO_SDK_CLEAR(name, ret, params, args, need, stack) name##_ = nullptr;
  KELBO_ENTRY_POINTS(KELBO_SDK_CLEAR)
#undef KELBO_SDK_CLEAR
}

// Every forwarding operation: unbound pointer or no module means -34, and the
// library is never entered.
#define KELBO_SDK_FORWARD(name, ret, params, args, need, stack)      \
  ret KelboSDK::name params {                                        \
    if (!isLoaded() || name##_ == nullptr) return KELBO_ERR_UNBOUND; \
    return name##_ args;                                             \
  }
KELBO_ENTRY_POINTS(KELBO_SDK_FORWARD)
#undef KELBO_SDK_FORWARD
