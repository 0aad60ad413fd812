// A small ISO 7816-4 command processor: what the simulated CPU cards run.
// It knows the two payment directories, one demo application with one
// transparent file, GET CHALLENGE, and the standard error status words.
#pragma once

#include <cstdint>

#include "deck.h"

namespace sim {

// Application identifier of the demo application: F0 (unregistered,
// proprietary) followed by "PLVXDEMO".
extern const Bytes kDemoAid;
// Short file identifier of the demo application's transparent file.
constexpr int kDemoFileSfi = 0x15;
// Contents of that file.
extern const Bytes kDemoFileContents;

enum class SelectedFile { kNone, kMasterFile, kPse, kPpse, kDemoApplication };

// What a card remembers between commands; cleared when it is activated.
struct ApduSession {
  SelectedFile selected = SelectedFile::kNone;
};

// Runs one command APDU of `length` bytes (short APDUs only) and returns the
// card's answer: response data followed by SW1 SW2, at most 258 bytes.
Bytes processApdu(ApduSession& session, const std::uint8_t* command, int length);

}  // namespace sim
