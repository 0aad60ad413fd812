// Long test texts made of one unit.
#pragma once

#include <cstddef>
#include <string>

inline std::string repeat(const std::string& unit, std::size_t times) {
  std::string out;
  out.reserve(unit.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += unit;
  return out;
}
