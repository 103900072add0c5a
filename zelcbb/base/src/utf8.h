// UTF-8 decoding with Go's rules (unicode/utf8.DecodeRuneInString): an
// invalid or short sequence, a surrogate or a value above U+10FFFF decodes as
// U+FFFD with a width of one byte.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zel::utf8 {

inline constexpr char32_t kRuneError = 0xFFFD;

// Decodes the rune at s[i]; returns its width in bytes (1 for an invalid byte,
// with r set to kRuneError).
inline int Decode(std::string_view s, std::size_t i, char32_t& r) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c0 = b(i);
  if (c0 < 0x80) {
    r = c0;
    return 1;
  }
  const std::size_t left = s.size() - i;
  r = kRuneError;
  if (c0 < 0xC2 || c0 > 0xF4) return 1;
  if (c0 < 0xE0) {
    if (left < 2 || (b(i + 1) & 0xC0) != 0x80) return 1;
    r = (char32_t(c0 & 0x1F) << 6) | (b(i + 1) & 0x3F);
    return 2;
  }
  if (c0 < 0xF0) {
    if (left < 3) return 1;
    const unsigned char c1 = b(i + 1);
    const unsigned char lo = c0 == 0xE0 ? 0xA0 : 0x80;
    const unsigned char hi = c0 == 0xED ? 0x9F : 0xBF;
    if (c1 < lo || c1 > hi || (b(i + 2) & 0xC0) != 0x80) return 1;
    r = (char32_t(c0 & 0x0F) << 12) | (char32_t(c1 & 0x3F) << 6) | (b(i + 2) & 0x3F);
    return 3;
  }
  if (left < 4) return 1;
  const unsigned char c1 = b(i + 1);
  const unsigned char lo = c0 == 0xF0 ? 0x90 : 0x80;
  const unsigned char hi = c0 == 0xF4 ? 0x8F : 0xBF;
  if (c1 < lo || c1 > hi || (b(i + 2) & 0xC0) != 0x80 || (b(i + 3) & 0xC0) != 0x80) return 1;
  r = (char32_t(c0 & 0x07) << 18) | (char32_t(c1 & 0x3F) << 12) | (char32_t(b(i + 2) & 0x3F) << 6) |
      (b(i + 3) & 0x3F);
  return 4;
}

inline void Append(std::string& out, char32_t c) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kRuneError;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Number of runes (an invalid byte counts as one).
inline std::size_t RuneCount(std::string_view s) {
  std::size_t n = 0;
  char32_t r;
  for (std::size_t i = 0; i < s.size(); i += Decode(s, i, r)) ++n;
  return n;
}

// s with every invalid byte replaced by U+FFFD.
inline std::string Sanitize(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  char32_t r;
  for (std::size_t i = 0; i < s.size();) {
    const int w = Decode(s, i, r);
    if (r == kRuneError && w == 1) {
      Append(out, kRuneError);
    } else {
      out.append(s.substr(i, w));
    }
    i += w;
  }
  return out;
}

inline bool Valid(std::string_view s) {
  char32_t r;
  for (std::size_t i = 0; i < s.size();) {
    const int w = Decode(s, i, r);
    if (r == kRuneError && w == 1) return false;
    i += w;
  }
  return true;
}

}  // namespace zel::utf8
