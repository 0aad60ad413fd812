/*
 * Builds the default deck, one card of each kind with fixed demo contents, and provides the ISO
 * 7064 MOD 11-2 and Luhn check-character helpers. defaultDeck assembles the per-card builders,
 * then appends a check character to the identity number and to the bank card number with those
 * helpers, so both pass idNumberValid and luhnValid.
 */
#include "deck.h"

#include "bmp_photo.h"
#include "m1_card.h"

namespace sim {

namespace {

// Exactly kM1BlockSize characters; the copy loop reads 16 and leaves the terminating zero behind.
const char kDemoBlockText[] = "PELLAVOX M1 DEMO";  // 16 characters: block 1
const int kDemoValueBlock = 4;
const int kDemoValue = 100;

IdCard defaultIdCard() {
  IdCard c;
  c.name = "测试样例";
  c.gender = "1";
  c.ethnicGroup = "01";
  c.birth = "19900307";
  c.address = "示例省示例市演示路1号";
  // Area code 999999 belongs to no real region.
  c.idNumber = "99999919900307001";
  c.idNumber += idNumberCheckChar(c.idNumber);
  c.issuingAuthority = "示例市公安局演示分局";
  c.validFrom = "20200101";
  c.validTo = "20400101";
  c.hasFingerprints = true;
  // Drawn once: every reset starts from this deck, and drawing dominates it.
  static const Bytes portrait = portraitBmp();
  c.photo = portrait;
  return c;
}

M1Card defaultM1Card() {
  M1Card card;
  setM1Uid(card, {0xA1, 0xB2, 0xC3, 0xD4});
  setM1Keys(card, kDefaultM1Key, kDefaultM1Key);
  for (int i = 0; i < kM1BlockSize; ++i) {
    card.blocks[1][i] = static_cast<std::uint8_t>(kDemoBlockText[i]);
  }
  // With 64 blocks in 16 sectors, block 4 is the first block of sector 1.
  card.blocks[kDemoValueBlock] = makeValueBlock(kDemoValue, kDemoValueBlock);
  return card;
}

Tag15693 defaultTag() {
  Tag15693 tag;
  tag.uid = {0xE0, 0x04, 0x01, 0x50, 0x12, 0x34, 0x56, 0x78};
  tag.dsfid = 0;
  tag.afi = 0;
  tag.icReference = 0x01;
  tag.blocks[0] = {'P', 'L', 'V', 'X'};
  return tag;
}

}  // namespace

Deck defaultDeck() {
  Deck d;
  d.ports = {1001, 2401};
  d.devicePaths = {"USB1"};
  d.samId = "05.01-20261212-0000001-0123456789";
  d.present.fill(true);
  // Index 0 matches no SIM_CARD_* kind, so it stays false.
  d.present[0] = false;
  d.idCard = defaultIdCard();
  d.m1 = defaultM1Card();
  // 3B 6C 00 00: direct convention, TB1 and TC1 zero, 12 historical bytes.
  d.contactAtr = {0x3B, 0x6C, 0x00, 0x00, 0x80, 0x64, 'P', 'L',
                  'V',  'X',  'D',  'E',  'M',  'O',  0x90, 0x00};
  // TL, T0 (FSCI 8, TA TB TC follow), TA, TB, TC, 10 historical bytes.
  d.contactlessAts = {0x0F, 0x78, 0x80, 0x70, 0x02, 0x80, 0x64, 'P',
                      'L',  'V',  'X',  'D',  'E',  'M',  'O'};
  d.tag = defaultTag();
  d.bank.uid = {0x08, 0x12, 0x34, 0x56};
  d.bank.number = "620000000000000";
  d.bank.number += luhnCheckDigit(d.bank.number);
  d.bank.expiry = "12/30";
  return d;
}

char idNumberCheckChar(const std::string& first17) {
  // The sum of each digit times its weight, modulo 11, indexes kCheck: for the default prefix
  // 99999919900307001 the sum is 516, and 516 % 11 = 10 gives '2'.
  static const int kWeights[17] = {7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2};
  static const char kCheck[] = "10X98765432";
  if (first17.size() != 17) return 0;
  int sum = 0;
  for (int i = 0; i < 17; ++i) {
    const char c = first17[i];
    // Any non-digit, 'X' included, yields 0, and kCheck holds no 0, so idNumberValid can tell this
    // failure from a real check character.
    if (c < '0' || c > '9') return 0;
    sum += (c - '0') * kWeights[i];
  }
  return kCheck[sum % 11];
}

bool idNumberValid(const std::string& number) {
  if (number.size() != 18) return false;
  const char check = idNumberCheckChar(number.substr(0, 17));
  return check != 0 && number[17] == check;
}

namespace {

// Luhn sum of `digits`, doubling from the rightmost when `doubleLast`.
int luhnSum(const std::string& digits, bool doubleLast) {
  int sum = 0;
  bool twice = doubleLast;
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    int d = *it - '0';
    if (twice) {
      d *= 2;
      if (d > 9) d -= 9;
    }
    sum += d;
    twice = !twice;
  }
  return sum;
}

bool allDigits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

bool luhnValid(const std::string& digits) {
  return allDigits(digits) && luhnSum(digits, false) % 10 == 0;
}

char luhnCheckDigit(const std::string& digits) {
  if (!allDigits(digits)) return 0;
  // The payload's rightmost digit is doubled because the check digit will sit to its right. For
  // 620000000000000 the sum is 3 (6 doubled, 12 - 9) plus 2, so 5 and the digit is '5'; the outer
  // % 10 turns a sum already ending in 0 into '0' rather than 10.
  return static_cast<char>('0' + (10 - luhnSum(digits, true) % 10) % 10);
}

}  // namespace sim
