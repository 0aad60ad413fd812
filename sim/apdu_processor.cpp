/*
 * Simulates the command side of a CPU card. processApdu splits a short command APDU into header,
 * data and Le, checks the class byte and the length, and dispatches SELECT, GET CHALLENGE and READ
 * BINARY. The only state kept between commands is the session's selected file: SELECT sets it, and
 * READ BINARY needs it to be the demo application. Each answer is data followed by the two status
 * bytes, and the select answers are nested BER-TLV built from tlv and concat.
 */
#include "apdu_processor.h"

#include <algorithm>
#include <initializer_list>
#include <random>
#include <string>

namespace sim {

const Bytes kDemoAid = {0xF0, 'P', 'L', 'V', 'X', 'D', 'E', 'M', 'O'};
const Bytes kDemoFileContents = [] {
  const std::string text = "PELLAVOX DEMO CARD NO.0000000001";
  return Bytes(text.begin(), text.end());
}();

namespace {

const std::string kPseName = "1PAY.SYS.DDF01";
const std::string kPpseName = "2PAY.SYS.DDF01";
const std::string kDemoLabel = "PELLAVOX DEMO";

// The parts of a short command APDU.
struct Command {
  std::uint8_t cla, ins, p1, p2;
  Bytes data;
  bool hasLe = false;
  int le = 0;  // 1..256 (a coded 0 means 256)
};

Bytes status(std::uint16_t sw) {
  return {static_cast<std::uint8_t>(sw >> 8), static_cast<std::uint8_t>(sw)};
}

Bytes withStatus(Bytes data, std::uint16_t sw) {
  data.push_back(static_cast<std::uint8_t>(sw >> 8));
  data.push_back(static_cast<std::uint8_t>(sw));
  return data;
}

// False when the length does not match any short APDU case.
bool parseCommand(const std::uint8_t* in, int length, Command* c) {
  // processApdu has already refused fewer than four bytes, so the header is always read; only the
  // remaining length decides the case.
  c->cla = in[0];
  c->ins = in[1];
  c->p1 = in[2];
  c->p2 = in[3];
  if (length == 4) return true;
  if (length == 5) {
    c->hasLe = true;
    c->le = in[4] == 0 ? 256 : in[4];
    return true;
  }
  // From six bytes up, byte 4 is Lc and the total must be 5+Lc (data only) or 6+Lc (Le last).
  // Example: Lc 2 with 7 bytes is data only, and with 8 bytes it adds an Le.
  const int lc = in[4];
  if (lc == 0) return false;  // extended length: not supported
  if (length != 5 + lc && length != 6 + lc) return false;
  c->data.assign(in + 5, in + 5 + lc);
  if (length == 6 + lc) {
    c->hasLe = true;
    c->le = in[5 + lc] == 0 ? 256 : in[5 + lc];
  }
  return true;
}

// BER-TLV with a one- or two-byte tag and a short length (< 128).
Bytes tlv(std::uint16_t tag, const Bytes& value) {
  Bytes out;
  // Example: tag 0x5F2D with "zh" gives 5F 2D 02 and the two bytes; the length byte is the raw
  // size, so values must stay short.
  if (tag > 0xFF) out.push_back(static_cast<std::uint8_t>(tag >> 8));
  out.push_back(static_cast<std::uint8_t>(tag));
  out.push_back(static_cast<std::uint8_t>(value.size()));
  out.insert(out.end(), value.begin(), value.end());
  return out;
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes pseFci() {
  const Bytes proprietary = concat({tlv(0x88, {0x01}), tlv(0x5F2D, text("zh"))});
  return tlv(0x6F, concat({tlv(0x84, text(kPseName)), tlv(0xA5, proprietary)}));
}

Bytes ppseFci() {
  const Bytes entry =
      concat({tlv(0x4F, kDemoAid), tlv(0x50, text(kDemoLabel)), tlv(0x87, {0x01})});
  // The single demo application entry sits in a 61 template inside the BF0C template of the
  // proprietary part.
  const Bytes proprietary = tlv(0xBF0C, tlv(0x61, entry));
  return tlv(0x6F, concat({tlv(0x84, text(kPpseName)), tlv(0xA5, proprietary)}));
}

Bytes demoFci() {
  const Bytes proprietary =
      concat({tlv(0x50, text(kDemoLabel)), tlv(0x87, {0x01}), tlv(0x5F2D, text("zh"))});
  return tlv(0x6F, concat({tlv(0x84, kDemoAid), tlv(0xA5, proprietary)}));
}

Bytes selectByName(ApduSession& s, const Command& c) {
  // P2 is checked before the name, so a bad P2 answers 6A86 even for an unknown name.
  if (c.p2 != 0x00 && c.p2 != 0x0C) return status(0x6A86);
  Bytes fci;
  if (c.data == text(kPseName)) {
    s.selected = SelectedFile::kPse;
    fci = pseFci();
  } else if (c.data == text(kPpseName)) {
    s.selected = SelectedFile::kPpse;
    fci = ppseFci();
  } else if (c.data == kDemoAid) {
    s.selected = SelectedFile::kDemoApplication;
    fci = demoFci();
  } else {
    return status(0x6A82);
  }
  if (c.p2 == 0x0C) return status(0x9000);  // no response data asked for
  return withStatus(fci, 0x9000);
}

Bytes select(ApduSession& s, const Command& c) {
  // Only selection by name (P1 04) and the master file by identifier 3F00 (P1 00) are known; any
  // other P1 answers 6A86.
  if (c.data.empty()) return status(0x6700);
  if (c.p1 == 0x04) return selectByName(s, c);
  if (c.p1 == 0x00) {
    if (c.data.size() != 2) return status(0x6700);
    if (c.data[0] != 0x3F || c.data[1] != 0x00) return status(0x6A82);
    s.selected = SelectedFile::kMasterFile;
    return status(0x9000);
  }
  return status(0x6A86);
}

Bytes getChallenge(const Command& c) {
  if (c.p1 != 0 || c.p2 != 0) return status(0x6A86);
  // Le must be 4 or 8 and no data may be sent.
  if (!c.hasLe || !c.data.empty() || (c.le != 4 && c.le != 8)) return status(0x6700);
  // Called under the reader lock, so one generator serves every caller.
  static std::mt19937 generator{std::random_device{}()};
  std::uniform_int_distribution<int> byte(0, 255);
  Bytes out;
  for (int i = 0; i < c.le; ++i) out.push_back(static_cast<std::uint8_t>(byte(generator)));
  return withStatus(out, 0x9000);
}

Bytes readBinary(const ApduSession& s, const Command& c) {
  if (!c.hasLe || !c.data.empty()) return status(0x6700);
  const bool inDemo = s.selected == SelectedFile::kDemoApplication;
  int offset;
  if (c.p1 & 0x80) {
    // With P1's top bit set, its low five bits name the file and P2 is the offset, so P1 95 P2 00
    // reads the demo file from its start. Otherwise the offset spans 15 bits of P1 and P2 and the
    // current file must be the demo application.
    if (c.p1 & 0x60) return status(0x6A86);
    if ((c.p1 & 0x1F) != kDemoFileSfi || !inDemo) return status(0x6A82);
    offset = c.p2;
  } else {
    if (!inDemo) return status(0x6986);  // no current transparent file
    offset = ((c.p1 & 0x7F) << 8) | c.p2;
  }
  const int size = static_cast<int>(kDemoFileContents.size());
  if (offset >= size) return status(0x6B00);
  const int available = size - offset;
  // Example: the file is 32 bytes, so offset 30 with Le 4 returns 2 bytes with 6282, while a coded
  // Le of 0 returns the same 2 bytes with 9000.
  const int count = std::min(c.le, available);
  Bytes out(kDemoFileContents.begin() + offset, kDemoFileContents.begin() + offset + count);
  // A coded Le of 0 asks for "up to 256": a short file is no error then.
  const bool shortRead = c.le > available && c.le != 256;
  return withStatus(out, shortRead ? 0x6282 : 0x9000);
}

}  // namespace

Bytes processApdu(ApduSession& session, const std::uint8_t* command, int length) {
  if (command == nullptr || length < 4) return status(0x6700);
  Command c;
  const bool wellFormed = parseCommand(command, length, &c);
  // The class byte is checked before the length verdict, so a malformed command with a nonzero
  // class answers 6E00 rather than 6700.
  if (c.cla != 0x00) return status(0x6E00);
  if (!wellFormed) return status(0x6700);
  switch (c.ins) {
    case 0xA4:
      return select(session, c);
    case 0x84:
      return getChallenge(c);
    case 0xB0:
      return readBinary(session, c);
    default:
      return status(0x6D00);
  }
}

}  // namespace sim
