// Decimal conversions of request fields. Both skip leading white space,
// accept one sign and read digits up to the first other character.
#pragma once

#include <string>

// Never fails: no leading digits gives 0; a value beyond 32 bits is clamped
// to the nearest 32-bit limit.
int toIntLenient(const std::string& text);

// Throws std::invalid_argument("invalid stoi argument") without leading
// digits and std::out_of_range("stoi argument out of range") beyond 32 bits.
int toIntStrict(const std::string& text);
