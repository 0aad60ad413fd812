// The simulated reader, loaded through the platform's loader and bound by
// name exactly as the gateway binds the vendor library, plus the fixture
// every simulated-reader test starts from.
#pragma once

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "kelbo/kelbo_api.h"
#include "platform/dynamic_library.h"
#include "sim_control.h"

// The 38 entry points, in the gateway's binding order, and the controls.
#define SIM_ENTRY_POINTS(X)           \
  X(ZRD_InitComm)                     \
  X(ZRD_InitComm_Path)                \
  X(ZRD_CloseComm)                    \
  X(ZRD_GetSAMID)                     \
  X(ZRD_GetSAMIDToStr)                \
  X(ZRD_Authenticate)                 \
  X(ZRD_ReadContent)                  \
  X(ZRD_ReadContentPath)              \
  X(ZRD_SetIDCardInfo)                \
  X(ZRD_DecodeIDCardInfo)             \
  X(ZRD_DecodeIDCardPhoto)            \
  X(ZRD_StringConverter)              \
  X(ZRD_ActivateCard)                 \
  X(ZRD_ISO14443_TransApdu)           \
  X(ZRD_TransCommand)                 \
  X(ZRD_ISO15693_ReadSingleBlock)     \
  X(ZRD_ISO15693_WriteSingleBlock)    \
  X(ZRD_ISO15693_ReadMultiBlocks)     \
  X(ZRD_ISO15693_WriteMultipleBlocks) \
  X(ZRD_ISO15693_GetBlockSecStatus)   \
  X(ZRD_ISO15693_GetSystemInfo)       \
  X(ZRD_ISO15693_LockMultipleBlocks)  \
  X(ZRD_ISO15693_WriteAFI)            \
  X(ZRD_ISO15693_LockAFI)             \
  X(ZRD_ISO15693_WriteDSFID)          \
  X(ZRD_ISO15693_LockDSFID)           \
  X(ZRD_ISO15693_Inventory)           \
  X(ZRD_MIFARE_Authentication)        \
  X(ZRD_MIFARE_ReadData)              \
  X(ZRD_MIFARE_WrtieData)             \
  X(ZRD_MIFARE_IncrementValue)        \
  X(ZRD_MIFARE_DecrementValue)        \
  X(ZRD_MIFARE_ReadValue)             \
  X(ZRD_MIFARE_InitValue)             \
  X(ZRD_MIFARE_WriteSectorTrailer)    \
  X(ZRD_BC_Read_Content)              \
  X(ZRD_SetAntPower)                  \
  X(ZRD_Buzzer)

// Every name in this list and in the one above must be declared as a function in an included
// header, because each member's type is taken from that declaration.
#define SIM_CONTROLS(X)      \
  X(SIM_Reset)               \
  X(SIM_LoadProfile)         \
  X(SIM_SetCardPresent)      \
  X(SIM_ForceStatus)         \
  X(SIM_ClearForcedStatuses) \
  X(SIM_CallCount)           \
  X(SIM_CallLog)             \
  X(SIM_SetCallDelay)

// One function pointer per entry point and control, plus the handle they were looked up in; all
// start null until simApi() binds them.
struct SimApi {
  platform::LibraryHandle library = nullptr;
// Expands, for example, to `decltype(&::ZRD_Buzzer) ZRD_Buzzer = nullptr;`, so a call through the
// member is checked against the header's signature.
#define SIM_API_MEMBER(name) decltype(&::name) name = nullptr;
  SIM_ENTRY_POINTS(SIM_API_MEMBER)
  SIM_CONTROLS(SIM_API_MEMBER)
#undef SIM_API_MEMBER
};

// Loaded once per test program and never unloaded.
inline const SimApi& simApi() {
  // A function-local static built by a lambda, so loading runs once on first use; if the lambda
  // throws, the static is not initialized and the next call tries again.
  static const SimApi api = [] {
    SimApi a;
    unsigned long code = 0;
    // The error code written here is not read; the message is built from lastLoadErrorText()
    // instead.
    a.library = platform::loadLibrary(KELBO_SIM_PATH, code);
    if (a.library == nullptr) {
      throw std::runtime_error("cannot load " KELBO_SIM_PATH ": " + platform::lastLoadErrorText());
    }
#define SIM_API_BIND(name) \
  a.name = reinterpret_cast<decltype(a.name)>(platform::findSymbol(a.library, #name));
    // Each symbol is looked up by the stringized macro argument, so the exported name must match
    // the declared name exactly.
    SIM_ENTRY_POINTS(SIM_API_BIND)
    SIM_CONTROLS(SIM_API_BIND)
#undef SIM_API_BIND
    return a;
  }();
  return api;
}

// The library stays loaded across tests, so SetUp resets the simulator through SIM_Reset to keep
// one test's state out of the next.
class SimTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(KELBO_OK, sim.SIM_Reset()); }

  // SetUp does not call this; a test that needs an open port calls it first, and a failed ASSERT
  // returns only from this helper, not from the test.
  void openPort() { ASSERT_EQ(KELBO_OK, sim.ZRD_InitComm(1001)); }

  // Activates a card of `cardType` and returns its answer.
  std::string activate(int cardType) {
    unsigned char answer[KELBO_ACTIVATE_BUFFER_MIN] = {};
    int length = 0;
    const int status = sim.ZRD_ActivateCard(cardType, answer, &length);
    EXPECT_EQ(KELBO_OK, status) << "card type " << cardType;
    // A failed activation gives an empty string whatever `length` holds; otherwise the simulator's
    // reported length is the byte count, so an answer of 5 bytes gives a 5-character string.
    return std::string(reinterpret_cast<char*>(answer), status == KELBO_OK ? length : 0);
  }

  // Initialized when the fixture is constructed, so a load failure throws before SetUp runs.
  const SimApi& sim = simApi();
};
