// The card reader's vendor library, loaded at run time: one pointer per entry
// point and one forwarding operation per entry point, both expanded from the
// contract's KELBO_ENTRY_POINTS list. An unbound entry point answers
// KELBO_ERR_UNBOUND (-34) without calling anything.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>

#include "kelbo/kelbo_api.h"
#include "platform/dynamic_library.h"

class KelboSDK {
 public:
  KelboSDK() = default;
  ~KelboSDK();
  KelboSDK(const KelboSDK&) = delete;
  KelboSDK& operator=(const KelboSDK&) = delete;

  // errorText receives the failure text (at most errorTextSize bytes, NUL
  // included). A missing optional entry point writes its text and still
  // returns true. A failed load leaves nothing loaded and nothing bound, so a
  // later load tries again instead of reporting the broken library as loaded.
  bool load(const std::string& path, char* errorText, std::size_t errorTextSize);
  void unload();
  bool isLoaded() const;

  // One operation per entry point, named as the entry point without "ZRD_",
  // with its parameters: InitComm(int port) calls ZRD_InitComm(port).
#define KELBO_SDK_DECLARE_OPERATION(name, ret, params, args, need, stack) ret name params;
  KELBO_ENTRY_POINTS(KELBO_SDK_DECLARE_OPERATION)
#undef KELBO_SDK_DECLARE_OPERATION

  // The photo is always asked for in format 1.
  int DecodeIDCardPhoto(unsigned char* photo) { return DecodeIDCardPhoto(photo, 1); }

 private:
  bool bindMandatory(platform::LibraryHandle module, char* errorText, std::size_t errorTextSize);
  void bindOptional(platform::LibraryHandle module, char* errorText, std::size_t errorTextSize);
  void clearBindings();

  // Atomic because client threads ask isLoaded() while the stopping thread
  // may unload; the calls themselves are serialised by the caller's reader lock.
  std::atomic<platform::LibraryHandle> module_{nullptr};
#define KELBO_SDK_DECLARE_POINTER(name, ret, params, args, need, stack) \
  ZRD_##name##_Fn name##_ = nullptr;
  KELBO_ENTRY_POINTS(KELBO_SDK_DECLARE_POINTER)
#undef KELBO_SDK_DECLARE_POINTER
};
