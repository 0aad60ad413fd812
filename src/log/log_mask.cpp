#include "log/log_mask.h"

#include <cstring>

#include "log/json_scan.h"

namespace {

enum class Form { kWhole, kNumber, kLength, kBytes };

struct MaskedName {
  const char* name;
  Form form;
};

// Names as the replies (and a page's requests) spell them.
const MaskedName kMaskedNames[] = {
    // M1 keys; the PIN of the memory-card actions travels as "key" too.
    {"key", Form::kWhole},
    // Identity card and social security card. The birth date goes whole:
    // it is the hidden middle of the identity number.
    {"idNumber", Form::kNumber},
    {"name", Form::kLength},
    {"address", Form::kLength},
    {"birth", Form::kWhole},
    {"ethnic_group", Form::kWhole},
    {"photoBase64", Form::kBytes},
    {"fingerprint", Form::kBytes},
    {"socialSecurityNumber", Form::kNumber},
    {"emergencyContact", Form::kLength},
    {"emergencyPhone", Form::kWhole},
    {"medicalHistory", Form::kWhole},
    // Bank card and magnetic stripe.
    {"bankNumber", Form::kNumber},
    {"validThru", Form::kWhole},
    {"track1", Form::kWhole},
    {"track2", Form::kWhole},
    {"track3", Form::kWhole},
};

const char kWholeMask[] = "\"***\"";
constexpr std::size_t kNumberKeepsHead = 6;
constexpr std::size_t kNumberKeepsTail = 4;
// At least this long for head and tail to be kept: six characters stay hidden.
constexpr std::size_t kNumberShownFrom = 16;

const MaskedName* maskedName(const std::string& text, std::size_t begin, std::size_t end) {
  for (const MaskedName& masked : kMaskedNames) {
    const std::size_t length = std::strlen(masked.name);
    if (end - begin == length && text.compare(begin, length, masked.name) == 0) return &masked;
  }
  return nullptr;
}

bool allOf(const std::string& text, std::size_t begin, std::size_t end, bool (*accept)(char)) {
  for (std::size_t i = begin; i < end; ++i) {
    if (!accept(text[i])) return false;
  }
  return true;
}

bool isAlphanumeric(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isBase64(char c) { return isAlphanumeric(c) || c == '+' || c == '/'; }
bool isNumberChar(char c) {
  return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// Characters of a string's content as sent: an escape counts as one, the
// bytes of a UTF-8 character as one.
std::size_t characterCount(const std::string& text, std::size_t begin, std::size_t end) {
  std::size_t count = 0;
  for (std::size_t i = begin; i < end; ++i) {
    if (text[i] == '\\') {
      i += (i + 1 < end && text[i + 1] == 'u') ? 5 : 1;
    } else if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) {
      continue;
    }
    ++count;
  }
  return count;
}

std::string numberForm(const std::string& text, std::size_t begin, std::size_t end) {
  const std::size_t length = end - begin;
  if (length < kNumberShownFrom || !allOf(text, begin, end, isAlphanumeric)) return kWholeMask;
  return "\"" + text.substr(begin, kNumberKeepsHead) +
         std::string(length - kNumberKeepsHead - kNumberKeepsTail, '*') +
         text.substr(end - kNumberKeepsTail, kNumberKeepsTail) + "\"";
}

std::string bytesForm(const std::string& text, std::size_t begin, std::size_t end) {
  std::size_t digits = end;
  while (digits > begin && end - digits < 2 && text[digits - 1] == '=') --digits;
  if (!allOf(text, begin, digits, isBase64)) return kWholeMask;
  return "\"<" + std::to_string((digits - begin) * 6 / 8) + " bytes>\"";
}

// The logged form of the value text[begin, end). A string that reaches the
// end of the text may never have closed: it cannot be measured.
std::string maskedValue(Form form, const std::string& text, std::size_t begin, std::size_t end) {
  if (form == Form::kWhole || begin == end) return kWholeMask;
  const bool isString = text[begin] == '"';
  if (isString && (end == text.size() || end - begin < 2)) return kWholeMask;
  const std::size_t from = isString ? begin + 1 : begin;
  const std::size_t to = isString ? end - 1 : end;
  switch (form) {
    case Form::kNumber:
      return numberForm(text, from, to);
    case Form::kLength:
      if (isString) return "\"<" + std::to_string(characterCount(text, from, to)) + " chars>\"";
      return allOf(text, from, to, isNumberChar) ? text.substr(begin, end - begin) : kWholeMask;
    case Form::kBytes:
      return isString ? bytesForm(text, from, to) : kWholeMask;
    default:
      return kWholeMask;
  }
}

}  // namespace

// Searched as text, not parsed: the request fields are read the same way, so
// `"key"` followed by a colon is a secret wherever it stands, even after an
// escaped quote. Every stretch between two quotes is a candidate name, so a
// name that begins with the closing quote of the value just masked is found
// too; a name whose value lies inside one already masked is passed over,
// which keeps the whole linear.
std::string maskSecrets(const std::string& message) {
  std::string out;
  std::size_t copied = 0;  // message[0, copied) is settled in `out`
  for (std::size_t quote = message.find('"'); quote != std::string::npos;) {
    const std::size_t close = message.find('"', quote + 1);
    if (close == std::string::npos) break;
    const MaskedName* masked = maskedName(message, quote + 1, close);
    quote = close;
    if (masked == nullptr) continue;
    const std::size_t colon = skipJsonSpace(message, close + 1);
    if (colon >= message.size() || message[colon] != ':') continue;
    const std::size_t value = skipJsonSpace(message, colon + 1);
    if (value <= copied) continue;  // named inside a value already masked
    const std::size_t end = jsonValueEnd(message, value);
    out.append(message, copied, value - copied);
    out += maskedValue(masked->form, message, value, end);
    copied = end;
  }
  out.append(message, copied, std::string::npos);
  return out;
}
