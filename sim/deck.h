// The cards on the simulated reader and the reader's own fixed data: what a
// profile describes. Plain data; the reader state (sim_state.h) holds one
// deck and changes it as cards are written.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

using Bytes = std::vector<std::uint8_t>;

constexpr int kM1Blocks = 64;
constexpr int kM1BlockSize = 16;
constexpr int kM1Sectors = 16;
constexpr int kTagBlocks = 28;
constexpr int kTagBlockSize = 4;
constexpr int kCardKinds = 7;  // SIM_CARD_* run from 1 to 6; index 0 unused

struct IdCard {
  std::string name;
  std::string gender;       // numeric code: "1" male, "2" female
  std::string ethnicGroup;  // two-digit code, "01" to "56"
  std::string birth;        // YYYYMMDD
  std::string address;
  std::string idNumber;  // 18 characters, last one the MOD 11-2 check character
  std::string issuingAuthority;
  std::string validFrom;  // YYYYMMDD
  std::string validTo;    // YYYYMMDD or "长期" (no end)
  bool hasFingerprints = true;
  Bytes photo;  // a complete 102x126 24-bit BMP file, 38862 bytes
};

using M1Block = std::array<std::uint8_t, kM1BlockSize>;

struct M1Card {
  std::array<M1Block, kM1Blocks> blocks{};
};

using TagBlock = std::array<std::uint8_t, kTagBlockSize>;

struct Tag15693 {
  std::array<std::uint8_t, 8> uid{};  // most significant byte (0xE0) first
  std::uint8_t dsfid = 0;
  std::uint8_t afi = 0;
  std::uint8_t icReference = 0;
  std::array<TagBlock, kTagBlocks> blocks{};
  std::array<bool, kTagBlocks> locked{};
  bool afiLocked = false;
  bool dsfidLocked = false;
};

struct BankCard {
  std::array<std::uint8_t, 4> uid{};
  std::string number;  // Luhn-valid digits
  std::string expiry;  // "MM/YY"
};

using CardPresence = std::array<bool, kCardKinds>;

struct Deck {
  std::vector<int> ports;                // ZRD_InitComm opens these
  std::vector<std::string> devicePaths;  // ZRD_InitComm_Path opens these
  std::string samId;                     // security module number as text
  CardPresence present{};
  IdCard idCard;
  M1Card m1;
  Bytes contactAtr;     // contact CPU card's answer to reset
  Bytes contactlessAts; // contactless CPU card's answer to select
  Tag15693 tag;
  BankCard bank;
  // Where every entry-point call is appended as a line, for tests in another
  // process than the reader's ([test] call_log); empty: nowhere.
  std::string callLogFile;
};

// One card of every kind, identity card with fingerprints.
Deck defaultDeck();

// ISO 7064 MOD 11-2 check character of the first 17 digits ('0'-'9' or 'X');
// 0 when the text is not 17 digits.
char idNumberCheckChar(const std::string& first17);
bool idNumberValid(const std::string& number);

bool luhnValid(const std::string& digits);
// The digit that makes `digits` + it Luhn-valid.
char luhnCheckDigit(const std::string& digits);

}  // namespace sim
