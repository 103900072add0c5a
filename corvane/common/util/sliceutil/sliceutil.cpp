#include "corvane/common/util/sliceutil/sliceutil.h"

#include <algorithm>
#include <unordered_set>

namespace corvane::util::sliceutil {

std::pair<int, bool> FindInIntSlice(const std::vector<int64_t>& list, int64_t v) {
  auto it = std::find(list.begin(), list.end(), v);
  if (it == list.end()) return {-1, false};
  return {static_cast<int>(it - list.begin()), true};
}

bool StringSliceInclude(const std::vector<std::string>& list, std::string_view s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

std::vector<std::string> FindDifferenceSet(const std::vector<std::string>& a,
                                           const std::vector<std::string>& b) {
  std::unordered_set<std::string_view> inB(b.begin(), b.end());
  std::vector<std::string> out;
  for (const auto& s : a) {
    if (!inB.count(s)) out.push_back(s);
  }
  return out;
}

std::vector<int> Bytes2Bits(std::string_view bytes) {
  std::vector<int> bits;
  bits.reserve(bytes.size() * 8);
  for (char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    for (int k = 0; k < 8; ++k) bits.push_back((c >> k) & 1);
  }
  return bits;
}

std::vector<int> Bytes2Bits(const std::vector<uint8_t>& bytes) {
  return Bytes2Bits(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string ConvertBytesToRunes(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == 0) continue;
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string ConvertBytesToRunes(const std::vector<uint8_t>& bytes) {
  return ConvertBytesToRunes(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace corvane::util::sliceutil
