// Port and antenna gating, the serial number and the buzzer.
#include <cstring>
#include <functional>
#include <set>
#include <vector>

#include "sim_api.h"

namespace {

// Output buffers as large as the gateway's.
struct Buffers {
  // The sizes come from the same constants the gateway uses, so each call gets the capacity the
  // gateway gives it.
  unsigned char answer[KELBO_ACTIVATE_BUFFER_MIN] = {};
  unsigned char response[KELBO_APDU_RESPONSE_SIZE] = {};
  char record[KELBO_IDCARD_RECORD_SIZE] = {};
  unsigned char photo[KELBO_IDCARD_PHOTO_SIZE] = {};
  char bank[KELBO_BANK_RECORD_SIZE] = {};
  char text[KELBO_SAMID_TEXT_SIZE] = {};
  unsigned char data[16] = {};
  // Scalar outputs shared by the calls below. Only status codes are checked, never these values.
  unsigned char uid[8] = {}, dsfid = 0, afi = 0, icRef = 0;
  int length = 0, value = 0, blockSize = 0, memorySize = 0;
};

struct NamedCall {
  const char* name;
  // std::function lets calls of every signature sit in one list, each bound to its own arguments.
  std::function<int()> call;
};

const unsigned char kKey[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
// A SELECT by name (00 A4 04 00). Lc 0x0E covers the 14 name characters, and the final 0x00 is Le.
const unsigned char kSelectPpse[] = {0x00, 0xA4, 0x04, 0x00, 0x0E, '2', 'P', 'A', 'Y', '.',
                                     'S',  'Y',  'S',  '.',  'D',  'D', 'F', '0', '1', 0x00};

// Every card, buzzer, antenna and serial-number call, with valid arguments.
std::vector<NamedCall> deviceCalls(const SimApi& s, Buffers& b) {
  // This array is local to the function, unlike kKey. The MifareTrailer lambda therefore copies it
  // with [=], because a reference would dangle once deviceCalls returns.
  const unsigned char trailerKeys[4] = {0xFF, 0x07, 0x80, 0x69};
  // The other lambdas capture s and b by reference, so both must outlive the returned list. Each
  // test declares b before the list and keeps it alive while it uses the calls.
  return {
      {"Buzzer", [&] { return s.ZRD_Buzzer(3, 1, 1); }},
      {"SetAntPower", [&] { return s.ZRD_SetAntPower(1); }},
      {"GetSAMIDToStr", [&] { return s.ZRD_GetSAMIDToStr(b.text, &b.value); }},
      {"GetSAMID", [&] { return s.ZRD_GetSAMID(b.answer, sizeof b.answer, &b.length); }},
      {"Authenticate", [&] { return s.ZRD_Authenticate(); }},
      {"ReadContent", [&] { return s.ZRD_ReadContent(1); }},
      {"ReadContentPath", [&] { return s.ZRD_ReadContentPath(".", 1); }},
      {"DecodeIDCardInfo", [&] { return s.ZRD_DecodeIDCardInfo(b.record, 2); }},
      {"DecodeIDCardPhoto", [&] { return s.ZRD_DecodeIDCardPhoto(b.photo, 1); }},
      {"Activate15693", [&] { return s.ZRD_ActivateCard(3, b.answer, &b.length); }},
      {"ActivateM1", [&] { return s.ZRD_ActivateCard(5, b.answer, &b.length); }},
      {"ActivateContact", [&] { return s.ZRD_ActivateCard(6, b.answer, &b.length); }},
      {"ActivateContactless", [&] { return s.ZRD_ActivateCard(17, b.answer, &b.length); }},
      {"ActivateBank", [&] { return s.ZRD_ActivateCard(18, b.answer, &b.length); }},
      {"TransApdu",
       [&] {
         return s.ZRD_ISO14443_TransApdu(17, kSelectPpse, sizeof kSelectPpse, b.response,
                                         &b.length);
       }},
      {"TransCommand",
       [&] {
         // TransCommand takes the response capacity explicitly; TransApdu does not.
         return s.ZRD_TransCommand(kSelectPpse, sizeof kSelectPpse, b.response,
                                   sizeof b.response, &b.length);
       }},
      {"MifareAuth", [&] { return s.ZRD_MIFARE_Authentication(1, kKey, nullptr); }},
      {"MifareRead", [&] { return s.ZRD_MIFARE_ReadData(5, b.data, 16); }},
      {"MifareWrite", [&] { return s.ZRD_MIFARE_WrtieData(5, b.data, 16); }},
      {"MifareInc", [&] { return s.ZRD_MIFARE_IncrementValue(5, 1); }},
      {"MifareDec", [&] { return s.ZRD_MIFARE_DecrementValue(5, 1); }},
      {"MifareReadValue", [&] { return s.ZRD_MIFARE_ReadValue(5, &b.value); }},
      {"MifareInitValue", [&] { return s.ZRD_MIFARE_InitValue(5, 1); }},
      {"MifareTrailer",
       [=, &s] { return s.ZRD_MIFARE_WriteSectorTrailer(1, kKey, trailerKeys, kKey); }},
      {"TagRead", [&] { return s.ZRD_ISO15693_ReadSingleBlock(0, 1, b.data, 4, &b.length); }},
      {"TagWrite", [&] { return s.ZRD_ISO15693_WriteSingleBlock(1, b.data, 4); }},
      {"TagReadMulti",
       [&] { return s.ZRD_ISO15693_ReadMultiBlocks(0, 0, 2, b.data, 8, &b.length); }},
      {"TagWriteMulti", [&] { return s.ZRD_ISO15693_WriteMultipleBlocks(1, 2, b.data, 8); }},
      {"TagSecStatus",
       [&] { return s.ZRD_ISO15693_GetBlockSecStatus(0, 2, b.data, 2, &b.length); }},
      {"TagInfo",
       [&] {
         return s.ZRD_ISO15693_GetSystemInfo(b.uid, &b.dsfid, &b.afi, &b.blockSize,
                                             &b.memorySize, &b.icRef);
       }},
      {"TagLockBlocks", [&] { return s.ZRD_ISO15693_LockMultipleBlocks(20, 1); }},
      {"TagWriteAFI", [&] { return s.ZRD_ISO15693_WriteAFI(7); }},
      {"TagLockAFI", [&] { return s.ZRD_ISO15693_LockAFI(); }},
      {"TagWriteDSFID", [&] { return s.ZRD_ISO15693_WriteDSFID(7); }},
      {"TagLockDSFID", [&] { return s.ZRD_ISO15693_LockDSFID(); }},
      {"TagInventory", [&] { return s.ZRD_ISO15693_Inventory(b.uid, 8, &b.length); }},
      {"BankRead", [&] { return s.ZRD_BC_Read_Content(b.bank); }},
  };
}

// The calls that need the RF field.
const std::set<std::string> kContactless = {
    "Authenticate",  "ReadContent",     "ReadContentPath",
    "Activate15693", "ActivateM1",      "ActivateContactless", "ActivateBank",  "TransApdu",
    "MifareAuth",    "MifareRead",      "MifareWrite",         "MifareInc",     "MifareDec",
    "MifareReadValue", "MifareInitValue", "MifareTrailer",     "TagRead",       "TagWrite",
    "TagReadMulti",  "TagWriteMulti",   "TagSecStatus",        "TagInfo",       "TagLockBlocks",
    "TagWriteAFI",   "TagLockAFI",      "TagWriteDSFID",       "TagLockDSFID",  "TagInventory",
    "BankRead"};

using SimPortTest = SimTest;

TEST_F(SimPortTest, OpensOnlyThePortsTheReaderIsOn) {
  const struct {
    int port;
    int status;
  } cases[] = {{1001, KELBO_OK},
               {2401, KELBO_OK},
               {1002, KELBO_ERR_PORT_UNKNOWN},
               {0, KELBO_ERR_PORT_UNKNOWN},
               {-1, KELBO_ERR_PARAM},
               {70000, KELBO_ERR_PARAM}};
  for (const auto& c : cases) {
    // -1 and 70000 are refused as arguments, and 0 and 1002 as ports the reader is not on. Only
    // 1001 and 2401 open.
    EXPECT_EQ(c.status, sim.ZRD_InitComm(c.port)) << c.port;
    // The buzzer serves as a probe, since it works only while a port is open.
    EXPECT_EQ(c.status == KELBO_OK ? KELBO_OK : KELBO_ERR_PORT_CLOSED, sim.ZRD_Buzzer(3, 1, 1))
        << c.port;
    // Close succeeds after every attempt, failed opens included, so each case starts with the port
    // closed.
    EXPECT_EQ(KELBO_OK, sim.ZRD_CloseComm());
  }
  // Opening by path accepts USB1 and refuses COM9.
  EXPECT_EQ(KELBO_OK, sim.ZRD_InitComm_Path("USB1"));
  EXPECT_EQ(KELBO_ERR_PORT_UNKNOWN, sim.ZRD_InitComm_Path("COM9"));
}

TEST_F(SimPortTest, CloseSucceedsWhenAlreadyClosed) {
  // A second close on a port that is already closed still reports OK, not an error.
  EXPECT_EQ(KELBO_OK, sim.ZRD_CloseComm());
  EXPECT_EQ(KELBO_OK, sim.ZRD_CloseComm());
}

TEST_F(SimPortTest, EveryDeviceCallFailsWhilePortClosed) {
  Buffers b;
  const auto calls = deviceCalls(sim, b);
  // SimPortTest is SimTest without openPort, so the port starts closed and every call in the list
  // reports it, contact and contactless alike.
  for (const auto& c : calls) EXPECT_EQ(KELBO_ERR_PORT_CLOSED, c.call()) << "at load: " << c.name;

  // Closed again after use: sessions opened meanwhile do not survive.
  openPort();
  activate(5);
  ASSERT_EQ(KELBO_OK, sim.ZRD_MIFARE_Authentication(1, kKey, nullptr));
  // The port is closed while a card is activated and a sector is authenticated.
  ASSERT_EQ(KELBO_OK, sim.ZRD_CloseComm());
  for (const auto& c : calls) EXPECT_EQ(KELBO_ERR_PORT_CLOSED, c.call()) << "closed: " << c.name;
  openPort();
  // Reopening does not bring the activation back, so the read reports not activated rather than a
  // missing authentication.
  EXPECT_EQ(KELBO_ERR_NOT_ACTIVATED, sim.ZRD_MIFARE_ReadData(5, b.data, 16));
}

TEST_F(SimPortTest, AntennaOffFailsContactlessCallsOnly) {
  Buffers b;
  openPort();
  ASSERT_EQ(KELBO_OK, sim.ZRD_SetAntPower(0));
  for (const auto& c : deviceCalls(sim, b)) {
    // Membership goes by exact name, so a name spelled differently from deviceCalls is silently
    // treated as not contactless. Calls outside the set are skipped here; the three lines after
    // the loop check some of them directly.
    if (kContactless.count(c.name)) {
      EXPECT_EQ(KELBO_ERR_ANTENNA_OFF, c.call()) << c.name;
    }
  }
  EXPECT_EQ(KELBO_OK, sim.ZRD_Buzzer(3, 1, 1));
  EXPECT_EQ(KELBO_OK, sim.ZRD_GetSAMIDToStr(b.text, &b.value));
  // Type 6 (ActivateContact) still activates with the field off.
  EXPECT_EQ(KELBO_OK, sim.ZRD_ActivateCard(6, b.answer, &b.length));

  ASSERT_EQ(KELBO_OK, sim.ZRD_SetAntPower(1));
  // With the field back on, contactless activation works again and the card answers with a 4-byte
  // UID.
  EXPECT_EQ(4u, activate(5).size());
  EXPECT_EQ(KELBO_OK, sim.ZRD_Authenticate());
  // Only 0 and 1 are accepted as power states.
  EXPECT_EQ(KELBO_ERR_PARAM, sim.ZRD_SetAntPower(2));
}

TEST_F(SimPortTest, FieldDropDeactivatesContactlessCards) {
  Buffers b;
  openPort();
  activate(5);
  activate(17);
  ASSERT_EQ(KELBO_OK, sim.ZRD_MIFARE_Authentication(1, kKey, nullptr));
  ASSERT_EQ(KELBO_OK, sim.ZRD_Authenticate());
  // An activation, a sector authentication and an identity read are all made before the field
  // drops.
  ASSERT_EQ(KELBO_OK, sim.ZRD_ReadContent(1));
  ASSERT_EQ(KELBO_OK, sim.ZRD_SetAntPower(0));
  // Switching off and straight back on is enough to count as a field drop.
  ASSERT_EQ(KELBO_OK, sim.ZRD_SetAntPower(1));
  // The card activated before the drop is no longer activated.
  EXPECT_EQ(KELBO_ERR_NOT_ACTIVATED, sim.ZRD_MIFARE_ReadData(5, b.data, 16));
  // The identity card must be found again; what was read still decodes.
  EXPECT_EQ(KELBO_ERR_NOT_ACTIVATED, sim.ZRD_ReadContent(1));
  EXPECT_EQ(KELBO_OK, sim.ZRD_DecodeIDCardInfo(b.record, 2));
  // The card activated with type 17 must be activated again as well.
  EXPECT_EQ(KELBO_ERR_NOT_ACTIVATED, sim.ZRD_ISO14443_TransApdu(17, kSelectPpse,
                                                                 sizeof kSelectPpse, b.response,
                                                                 &b.length));
}

TEST_F(SimPortTest, SerialNumberAndBuzzer) {
  openPort();
  char text[KELBO_SAMID_TEXT_SIZE];
  // Filling with 'x' means std::string(text) matches only if the call writes the terminating NUL
  // itself.
  std::memset(text, 'x', sizeof text);
  int value = -1;
  ASSERT_EQ(KELBO_OK, sim.ZRD_GetSAMIDToStr(text, &value));
  const std::string expected = "05.01-20261212-0000001-0123456789";
  EXPECT_EQ(expected, std::string(text));
  // value returns the text length, without the terminator.
  EXPECT_EQ(static_cast<int>(expected.size()), value);

  unsigned char raw[64] = {};
  int length = 0;
  ASSERT_EQ(KELBO_OK, sim.ZRD_GetSAMID(raw, sizeof raw, &length));
  // GetSAMID gives the same characters as raw bytes with no terminator, and length gives their
  // count.
  EXPECT_EQ(expected, std::string(reinterpret_cast<char*>(raw), length));
  EXPECT_EQ(KELBO_ERR_PARAM, sim.ZRD_GetSAMID(raw, 8, &length));  // would not fit

  EXPECT_EQ(KELBO_OK, sim.ZRD_Buzzer(3, 1, 1));
}

}  // namespace
