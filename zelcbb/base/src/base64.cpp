#include "zel/base64.h"

#include <array>

namespace zel {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::int8_t, 256> MakeDecodeTable() {
  std::array<std::int8_t, 256> t{};
  for (auto& v : t) v = -1;
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  return t;
}
constexpr auto kDecode = MakeDecodeTable();

Error Illegal(std::size_t at) {
  return Error("illegal base64 data at input byte " + std::to_string(at));
}

}  // namespace

std::string Base64Encode(std::span<const std::uint8_t> data) {
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    const std::uint32_t v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  const std::size_t rest = data.size() - i;
  if (rest > 0) {
    std::uint32_t v = data[i] << 16;
    if (rest == 2) v |= data[i + 1] << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string Base64Encode(std::string_view data) {
  return Base64Encode(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
}

Result<std::string> Base64Decode(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3);
  std::uint32_t quantum[4];
  std::size_t positions[4];
  int n = 0;
  std::size_t i = 0;
  auto flush = [&](int count) {
    const std::uint32_t v = (quantum[0] << 18) | (quantum[1] << 12) |
                            (count > 2 ? quantum[2] << 6 : 0) | (count > 3 ? quantum[3] : 0);
    out += static_cast<char>((v >> 16) & 0xFF);
    if (count > 2) out += static_cast<char>((v >> 8) & 0xFF);
    if (count > 3) out += static_cast<char>(v & 0xFF);
  };
  for (; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\r' || c == '\n') continue;
    if (c == '=') {
      // Padding: only after two or three symbols of a quantum.
      if (n < 2) return Illegal(i);
      const int need = 4 - n;  // '=' characters that must follow (this one included)
      std::size_t j = i;
      int seen = 0;
      for (; j < text.size() && seen < need; ++j) {
        if (text[j] == '\r' || text[j] == '\n') continue;
        if (text[j] != '=') return Illegal(j);
        ++seen;
      }
      if (seen < need) return Illegal(text.size());
      for (; j < text.size(); ++j) {
        if (text[j] != '\r' && text[j] != '\n') return Illegal(j);
      }
      flush(n);
      return out;
    }
    const std::int8_t d = kDecode[c];
    if (d < 0) return Illegal(i);
    positions[n] = i;
    quantum[n++] = static_cast<std::uint32_t>(d);
    if (n == 4) {
      flush(4);
      n = 0;
    }
  }
  if (n != 0) {
    // A quantum without its padding.
    return Illegal(positions[0]);
  }
  return out;
}

}  // namespace zel
