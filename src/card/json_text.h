// Text that goes into a reply: every reply must stay valid JSON and valid
// UTF-8 whatever a client or the library hands us.
#pragma once

#include <string>

// The text made safe for the inside of a JSON string: `"`, `\` and control
// characters escaped, invalid UTF-8 replaced by U+FFFD. Clean text (our own
// messages included) comes back unchanged.
std::string jsonEscape(const std::string& text);

// `"` + jsonEscape(text) + `"`.
std::string jsonString(const std::string& text);

// True when the whole text is one JSON number (RFC 8259 grammar).
bool isJsonNumber(const std::string& text);

// For a text that isJsonNumber: true when its magnitude stays below 1e308.
// Parsers that read numbers as doubles (nlohmann, Go, serde) refuse a whole
// reply that holds an infinite one such as 1e400.
bool jsonNumberIsFinite(const std::string& number);
