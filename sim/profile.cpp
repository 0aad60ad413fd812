/*
 * Reads a text profile of [section] headers and key = value lines, skipping blank lines and lines
 * starting with '#', and writes the values into a Deck. applySections walks the lines and hands
 * each pair to ProfileReader, whose per-section methods validate the value and change the deck
 * only when it passes, so a bad line keeps the earlier value. deckFromProfile lays a profile over
 * defaultDeck, startingDeck falls back to defaultDeck when the profile cannot be read, and
 * cardsFromProfile reads the [cards] section alone. File names inside a profile are resolved
 * against the profile's own directory.
 */
#include "profile.h"

#include <cctype>
#include <cstdint>
#include <fstream>
#include <sstream>

#include "bmp_photo.h"
#include "library_path.h"
#include "m1_card.h"
#include "sim_control.h"

namespace sim {

namespace {

// 1 << 20 is 1048576 bytes, the largest photo file accepted.
constexpr std::size_t kMaxPhotoFileSize = 1 << 20;

std::string trim(const std::string& s) {
  const char* blanks = " \t\r\n";
  const std::size_t first = s.find_first_not_of(blanks);
  if (first == std::string::npos) return "";
  // Example: "  a b\r" becomes "a b"; a line of blanks alone becomes empty.
  return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

bool parseBool(const std::string& value, bool* out) {
  std::string v;
  // Matching ignores case, so "Yes" and "ON" count; any other text returns false and leaves *out
  // unchanged.
  for (char c : value) v += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (v == "true" || v == "yes" || v == "1" || v == "on") {
    *out = true;
  } else if (v == "false" || v == "no" || v == "0" || v == "off") {
    *out = false;
  } else {
    return false;
  }
  return true;
}

// Decimal, or hexadecimal with a 0x prefix; the whole text must be the number.
bool parseNumber(const std::string& value, long min, long max, long* out) {
  if (value.empty() || value.size() > 12) return false;
  // A bare "0x" is not taken as hex; it parses as decimal 0 with one character used, so the length
  // test rejects it.
  const bool hex = value.size() > 2 && value[0] == '0' && (value[1] == 'x' || value[1] == 'X');
  std::size_t used = 0;
  long v;
  try {
    v = std::stol(hex ? value.substr(2) : value, &used, hex ? 16 : 10);
  } catch (...) {
    return false;
  }
  // Trailing text is refused: "12abc" stops after 2 of 5 characters. "0x1F" gives 31, which must
  // then lie within min..max.
  if (used != (hex ? value.size() - 2 : value.size()) || v < min || v > max) return false;
  *out = v;
  return true;
}

// Hex digits, blanks allowed between bytes; exactly `min`..`max` bytes.
bool parseHex(const std::string& value, std::size_t min, std::size_t max, Bytes* out) {
  std::string digits;
  for (char c : value) {
    // Blanks are dropped anywhere, even inside a byte, so "D EA D" reads as DE AD.
    if (c == ' ' || c == '\t') continue;
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    digits += c;
  }
  // An odd digit count cannot form whole bytes; empty text gives zero bytes, accepted only when
  // `min` is 0.
  if (digits.size() % 2 != 0) return false;
  Bytes bytes;
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    bytes.push_back(static_cast<std::uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  }
  if (bytes.size() < min || bytes.size() > max) return false;
  *out = std::move(bytes);
  return true;
}

template <std::size_t N>
bool parseHexArray(const std::string& value, std::array<std::uint8_t, N>* out) {
  Bytes bytes;
  // Exactly N bytes are required, so the array is never partly overwritten.
  if (!parseHex(value, N, N, &bytes)) return false;
  std::copy(bytes.begin(), bytes.end(), out->begin());
  return true;
}

bool isDigits(const std::string& s, std::size_t length) {
  if (s.size() != length) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool isDate(const std::string& s) {
  if (!isDigits(s, 8)) return false;
  const int month = std::stoi(s.substr(4, 2));
  const int day = std::stoi(s.substr(6, 2));
  // Only month 01 to 12 and day 01 to 31 are checked; the days of each month and the year are not.
  return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

// A text for a record slot of `slot` bytes: it must fit with its zero byte.
bool setText(const std::string& value, std::size_t slot, std::string* out) {
  // The slot includes the zero byte, so a 64-byte slot accepts 1 to 63 bytes; empty text and
  // embedded zero bytes are refused.
  if (value.empty() || value.size() >= slot || value.find('\0') != std::string::npos) {
    return false;
  }
  *out = value;
  return true;
}

// Index N of a "block.N" key, or -1.
int blockIndex(const std::string& key) {
  if (key.rfind("block.", 0) != 0) return -1;
  long n;
  // "block.12" gives 12, "block.0x10" gives 16, "block.x" gives -1; callers still check each
  // card's own block range.
  return parseNumber(key.substr(6), 0, 1000, &n) ? static_cast<int>(n) : -1;
}

class ProfileReader {
 public:
  ProfileReader(const std::string& directory, Deck* deck) : directory_(directory), deck_(*deck) {}

  // Unknown sections and keys match no branch and are ignored.
  void apply(const std::string& section, const std::string& key, const std::string& value) {
    if (section == "reader") applyReader(key, value);
    if (section == "cards") applyCards(key, value);
    if (section == "idcard") applyIdCard(key, value);
    if (section == "m1") applyM1(key, value);
    if (section == "cpu") applyCpu(key, value);
    if (section == "iso15693") applyTag(key, value);
    if (section == "bank") applyBank(key, value);
    if (section == "test" && key == "call_log" && !value.empty())
      deck_.callLogFile = resolvePath(directory_, value);
  }

 private:
  void applyReader(const std::string& key, const std::string& value) {
    if (key == "ports") {
      std::vector<int> ports;
      std::istringstream in(value);
      std::string item;
      while (std::getline(in, item, ',')) {
        long port;
        // One bad entry abandons the whole list and keeps the previous ports; "80,,81" fails at
        // the empty item.
        if (!parseNumber(trim(item), 0, 65535, &port)) return;
        ports.push_back(static_cast<int>(port));
      }
      if (!ports.empty()) deck_.ports = ports;
    } else if (key == "device_paths") {
      std::vector<std::string> paths;
      std::istringstream in(value);
      std::string item;
      while (std::getline(in, item, ',')) {
        // Empty items between commas are skipped instead of failing the list.
        if (!trim(item).empty()) paths.push_back(trim(item));
      }
      if (!paths.empty()) deck_.devicePaths = paths;
    } else if (key == "sam_id") {
      // The size limit keeps the text, with its zero byte, within the buffer ZRD_GetSAMIDToStr
      // fills.
      setText(value, KELBO_SAMID_TEXT_SIZE, &deck_.samId);
    }
  }

  void applyCards(const std::string& key, const std::string& value) {
    static const struct {
      const char* key;
      int card;
    } kCards[] = {{"idcard", SIM_CARD_IDCARD},
                  {"m1", SIM_CARD_M1},
                  {"cpu_contact", SIM_CARD_CPU_CONTACT},
                  {"cpu_contactless", SIM_CARD_CPU_CONTACTLESS},
                  {"iso15693", SIM_CARD_ISO15693},
                  {"bank", SIM_CARD_BANK}};
    for (const auto& c : kCards) {
      bool present;
      // A value that is not a recognised boolean leaves the presence flag as it was.
      if (key == c.key && parseBool(value, &present)) deck_.present[c.card] = present;
    }
  }

  void applyIdCard(const std::string& key, const std::string& value) {
    IdCard& id = deck_.idCard;
    if (key == "name") setText(value, 64, &id.name);
    if (key == "gender" && (value == "0" || value == "1" || value == "2" || value == "9")) {
      id.gender = value;
    }
    if (key == "ethnic_group" && isDigits(value, 2)) id.ethnicGroup = value;
    if (key == "birth" && isDate(value)) id.birth = value;
    if (key == "address") setText(value, 144, &id.address);
    if (key == "id_number") setIdNumber(value);
    if (key == "issuing_authority") setText(value, 64, &id.issuingAuthority);
    if (key == "validity_from" && isDate(value)) id.validFrom = value;
    if (key == "validity_to" && (isDate(value) || value == "长期")) id.validTo = value;
    if (key == "fingerprints") parseBool(value, &id.hasFingerprints);
    if (key == "photo") setPhoto(value);
  }

  void setIdNumber(const std::string& value) {
    if (isDigits(value, 17)) {
      // Seventeen digits get their check character computed and appended; anything else must
      // already pass idNumberValid whole.
      deck_.idCard.idNumber = value + idNumberCheckChar(value);
    } else if (idNumberValid(value)) {
      deck_.idCard.idNumber = value;
    }
  }

  void setPhoto(const std::string& value) {
    std::ifstream in(resolvePath(directory_, value), std::ios::binary);
    if (!in) return;
    Bytes file;
    char c;
    while (file.size() <= kMaxPhotoFileSize && in.get(c)) file.push_back(static_cast<std::uint8_t>(c));
    // The read loop stops one byte past the limit, so an oversized file is spotted without reading
    // all of it; a missing or oversized file keeps the old photo.
    if (file.size() > kMaxPhotoFileSize) return;
    normalisePhotoBmp(file, &deck_.idCard.photo);
  }

  void applyM1(const std::string& key, const std::string& value) {
    M1Card& card = deck_.m1;
    M1Uid uid;
    M1Key k;
    if (key == "uid" && parseHexArray(value, &uid)) setM1Uid(card, uid);
    if (key == "key_a" && parseHexArray(value, &k)) {
      // Key B is read from block 3, the trailer of sector 0, and both keys go to every trailer,
      // which also resets their access bits to the transport bytes.
      setM1Keys(card, k, trailerKeyB(card.blocks[3]));
    }
    if (key == "key_b" && parseHexArray(value, &k)) {
      setM1Keys(card, trailerKeyA(card.blocks[3]), k);
    }
    const int block = blockIndex(key);
    M1Block data;
    // Block 0 and trailers cannot be set this way; they come only from uid, key_a and key_b.
    if (block > 0 && block < kM1Blocks && !isTrailerBlock(block) && parseHexArray(value, &data)) {
      card.blocks[block] = data;
    }
  }

  void applyCpu(const std::string& key, const std::string& value) {
    // The activation answer must fit the 64-byte buffer the callers pass.
    if (key == "contact_atr") parseHex(value, 2, 33, &deck_.contactAtr);
    // Malformed hex or a length out of range keeps the earlier bytes: the ATR must be 2 to 33
    // bytes, the ATS 1 to KELBO_ACTIVATE_BUFFER_MIN.
    if (key == "contactless_ats") parseHex(value, 1, KELBO_ACTIVATE_BUFFER_MIN, &deck_.contactlessAts);
  }

  void applyTag(const std::string& key, const std::string& value) {
    Tag15693& tag = deck_.tag;
    long n;
    std::array<std::uint8_t, 8> uid;
    // A uid whose first byte is not 0xE0 is ignored.
    if (key == "uid" && parseHexArray(value, &uid) && uid[0] == 0xE0) tag.uid = uid;
    if (key == "dsfid" && parseNumber(value, 0, 255, &n)) tag.dsfid = static_cast<std::uint8_t>(n);
    if (key == "afi" && parseNumber(value, 0, 255, &n)) tag.afi = static_cast<std::uint8_t>(n);
    if (key == "ic_reference" && parseNumber(value, 0, 255, &n)) {
      tag.icReference = static_cast<std::uint8_t>(n);
    }
    const int block = blockIndex(key);
    TagBlock data;
    // Unlike the m1 section, block 0 may be set here.
    if (block >= 0 && block < kTagBlocks && parseHexArray(value, &data)) tag.blocks[block] = data;
  }

  void applyBank(const std::string& key, const std::string& value) {
    BankCard& bank = deck_.bank;
    if (key == "number" && value.size() >= 12 && value.size() <= 19 && luhnValid(value)) {
      bank.number = value;
    }
    if (key == "expiry" && value.size() == 5 && value[2] == '/' &&
        isDigits(value.substr(0, 2) + value.substr(3), 4)) {
      const int month = std::stoi(value.substr(0, 2));
      if (month >= 1 && month <= 12) bank.expiry = value;
    }
    if (key == "uid") parseHexArray(value, &bank.uid);
  }

  std::string directory_;
  // Refers to the caller's deck, which must outlive the reader.
  Deck& deck_;
};

// Applies the profile's lines, of `onlySection` alone when it is given.
bool applySections(const std::string& path, Deck* deck, const char* onlySection) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  ProfileReader reader(directoryOf(path), deck);
  std::string section;
  std::string line;
  while (std::getline(in, line)) {
    line = trim(line);
    if (line.empty() || line[0] == '#') continue;
    if (line.front() == '[' && line.back() == ']') {
      // A header sets the section even when filtered, so later lines are judged by it; lines
      // before any header belong to the empty section and match no branch.
      section = line.substr(1, line.size() - 2);
      continue;
    }
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    // The filter applies only to key lines; headers were already taken above.
    if (onlySection != nullptr && section != onlySection) continue;
    reader.apply(section, trim(line.substr(0, eq)), trim(line.substr(eq + 1)));
  }
  // Invalid values never cause failure; only a file that cannot be opened or a read error does.
  return !in.bad();
}

}  // namespace

bool applyProfile(const std::string& path, Deck* deck) {
  return applySections(path, deck, nullptr);
}

bool cardsFromProfile(const std::string& path, CardPresence* present) {
  Deck cards;  // only its presence flags are read or written
  // Every flag but slot 0 starts present, so card types not named in [cards] are reported present.
  cards.present.fill(true);
  cards.present[0] = false;
  if (!applySections(path, &cards, "cards")) return false;
  *present = cards.present;
  return true;
}

std::string profilePathBesideLibrary() {
  const std::string directory = libraryDirectory();
  if (directory.empty()) return "";
  return directory + kPathSeparator + kProfileFileName;
}

std::string defaultProfilePath() {
  const std::string path = profilePathBesideLibrary();
  if (path.empty()) return "";
  std::ifstream probe(path);
  // Empty when the file beside the library cannot be opened.
  return probe ? path : "";
}

bool deckFromProfile(const std::string& path, Deck* deck) {
  Deck d = defaultDeck();
  // An empty path means no profile: the default deck is used and the call succeeds. On failure
  // *deck is left unchanged.
  if (!path.empty() && !applyProfile(path, &d)) return false;
  *deck = std::move(d);
  return true;
}

Deck startingDeck(const std::string& path) {
  Deck deck;
  // Never fails: a profile that cannot be read yields the default deck.
  if (!deckFromProfile(path, &deck)) deck = defaultDeck();
  return deck;
}

}  // namespace sim
