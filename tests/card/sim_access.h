// The simulated reader's control interface, reached through the same loaded
// library the wrapper uses (loading the same path again gives the same
// handle, so the state is shared).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/dynamic_library.h"
#include "sim_control.h"

namespace cardtest {

class SimAccess {
 public:
  SimAccess() {
    unsigned long code = 0;
    handle_ = platform::loadLibrary(KELBO_SIM_PATH, code);
    EXPECT_NE(handle_, nullptr) << platform::lastLoadErrorText();
  }
  ~SimAccess() { platform::freeLibrary(handle_); }
  SimAccess(const SimAccess&) = delete;
  SimAccess& operator=(const SimAccess&) = delete;

  int reset() { return fn<decltype(&SIM_Reset)>("SIM_Reset")(); }
  int loadProfile(const std::string& path) {
    return fn<decltype(&SIM_LoadProfile)>("SIM_LoadProfile")(path.c_str());
  }
  int setCardPresent(int card, int present) {
    return fn<decltype(&SIM_SetCardPresent)>("SIM_SetCardPresent")(card, present);
  }
  int forceStatus(const std::string& entry, int status) {
    return fn<decltype(&SIM_ForceStatus)>("SIM_ForceStatus")(entry.c_str(), status);
  }
  int callCount(const std::string& entry) {
    return fn<decltype(&SIM_CallCount)>("SIM_CallCount")(entry.c_str());
  }
  int setCallDelay(int ms) { return fn<decltype(&SIM_SetCallDelay)>("SIM_SetCallDelay")(ms); }
  std::string callLog() {
    auto get = fn<decltype(&SIM_CallLog)>("SIM_CallLog");
    std::string out(static_cast<std::size_t>(get(nullptr, 0)) + 1, '\0');
    get(&out[0], static_cast<int>(out.size()));
    out.resize(out.size() - 1);
    return out;
  }

 private:
  // F is the declared function's pointer type, calling convention included
  // (__stdcall on 32-bit Windows).
  template <typename F>
  F fn(const char* name) {
    void* symbol = platform::findSymbol(handle_, name);
    if (symbol == nullptr) throw std::runtime_error(std::string("sim lacks ") + name);
    return reinterpret_cast<F>(symbol);
  }
  platform::LibraryHandle handle_ = nullptr;
};

}  // namespace cardtest
