// Conversions of configuration values for the settings loader. The logger
// reads its own few values with its own words.
#include <cctype>
#include <stdexcept>

#include "config/service_config.h"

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
