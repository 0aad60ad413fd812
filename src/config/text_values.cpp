// Conversions of configuration values, shared by the settings loader and the
// logger's own reader.
#include <cctype>
#include <stdexcept>

#include "config/service_config.h"

std::string trim(const std::string& text) {
  const char* blanks = " \t\r\n";
  std::string::size_type first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return "";
  std::string::size_type last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

bool parseBool(const std::string& text) {
  std::string lower = text;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower == "true" || lower == "yes" || lower == "1" || lower == "on";
}

std::int32_t parseInt(const std::string& text, std::int32_t previous) {
  try {
    return std::stoi(text);
  } catch (const std::logic_error&) {
    return previous;
  }
}
