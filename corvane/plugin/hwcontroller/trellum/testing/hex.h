// Byte strings written as hex text in tests: Hex("55 BB 00").
#pragma once

#include <cstdint>
#include <sstream>
#include <string_view>
#include <vector>

namespace corvane::hwcontroller::trellum::testing {

inline std::vector<uint8_t> Hex(std::string_view text) {
  std::vector<uint8_t> out;
  std::istringstream in{std::string(text)};
  for (std::string byte; in >> byte;)
    out.push_back(static_cast<uint8_t>(std::stoul(byte, nullptr, 16)));
  return out;
}

// Little-endian bytes of a number of `width` bytes.
inline std::vector<uint8_t> LE(uint64_t value, int width) {
  std::vector<uint8_t> out;
  for (int i = 0; i < width; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
  return out;
}

inline std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace corvane::hwcontroller::trellum::testing
