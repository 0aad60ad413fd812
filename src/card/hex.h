// Hexadecimal texts of card data.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Two upper-case hex digits per byte, no separators.
std::string bytesToHex(const unsigned char* bytes, std::size_t length);

// Blanks removed, then each pair of characters read as a base-16 number
// (strtol rules: leading white space and a sign accepted, digits as far as
// they go, none gives 0), its low byte kept; a lone last character dropped.
std::vector<unsigned char> hexToBytes(const std::string& text);

// True when the text, blanks aside, is nothing but hex digits: the data and
// keys handed to the library are checked with this before hexToBytes.
bool isPlainHex(const std::string& text);
