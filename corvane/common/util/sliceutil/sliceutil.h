// List helpers and bit unpacking.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zel/any.h"
#include "zel/list.h"

namespace corvane::util::sliceutil {

// The index of the first occurrence of `v` and true, or -1 and false.
std::pair<int, bool> FindInIntSlice(const std::vector<int64_t>& list, int64_t v);
// Whether `s` occurs in `list` (exact comparison).
bool StringSliceInclude(const std::vector<std::string>& list, std::string_view s);
// The members of `a` that do not occur in `b`, in the order of `a` (repeats kept).
std::vector<std::string> FindDifferenceSet(const std::vector<std::string>& a,
                                           const std::vector<std::string>& b);
// Eight values 0 or 1 per byte: element 8j + k is bit k of byte j (bit 0 least significant).
std::vector<int> Bytes2Bits(std::string_view bytes);
std::vector<int> Bytes2Bits(const std::vector<uint8_t>& bytes);
// One character per non-zero byte, of the byte's code (0xE9 gives U+00E9),
// as UTF-8 text; zero bytes are dropped wherever they stand.
std::string ConvertBytesToRunes(std::string_view bytes);
std::string ConvertBytesToRunes(const std::vector<uint8_t>& bytes);

// The list of T held by message data as std::vector<T> or zel::List<T> (the
// latter copied into `scratch`); null for any other type.
template <class T>
const std::vector<T>* ListOf(const zel::Any& data, std::vector<T>& scratch) {
  if (const auto* v = zel::AnyCast<std::vector<T>>(data)) return v;
  if (const auto* l = zel::AnyCast<zel::List<T>>(data)) {
    scratch.assign(l->begin(), l->end());
    return &scratch;
  }
  return nullptr;
}

}  // namespace corvane::util::sliceutil
