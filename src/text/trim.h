// Small text helpers for every folder. Nothing here knows the system or any
// other folder of the gateway.
#pragma once

#include <string>
#include <vector>

// `text` without leading and trailing blanks (space, tab, CR, LF).
std::string trim(const std::string& text);

// `text` with A-Z turned to a-z and every other byte as it was: host names,
// schemes and header tokens, never locale-dependent.
std::string asciiLowerCase(std::string text);

// The entries of a comma-separated list, each trimmed, empty ones included
// ("a, ,b" gives "a", "", "b"; "" gives one empty entry).
std::vector<std::string> splitList(const std::string& text);
