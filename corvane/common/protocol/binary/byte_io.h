// Bounds-checked little-endian reading and writing of packed binary layouts.
//
// Every wire format of the console (device frame, media-server frame, uniform
// frame, processor data) is little-endian and packed. Its fields are written
// and read one by one through these two classes, never by casting structs.
//
//   ByteWriter w;
//   w.Put<std::uint16_t>(0xBB55);
//   w.PutBytes(data);
//   Bytes out = std::move(w).Take();
//
//   ByteReader r(datagram);
//   std::uint16_t delimiter = 0;
//   if (!r.Get(delimiter)) return r.error();   // "EOF" or "unexpected EOF"
//
// A reader never reads past its input: a read that does not fit fails, leaves
// the position where it was and keeps the error (later reads fail as well).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>
#include <vector>

#include "zel/result.h"

namespace corvane::protocol::binary {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

// A read found no byte left.
const zel::Error& ErrEOF();
// A read found some, but not all, of the bytes it needs.
const zel::Error& ErrUnexpectedEOF();

// Numbers with a fixed little-endian form: integers, enumerations, floats.
template <class T>
concept Scalar = std::is_integral_v<T> || std::is_enum_v<T> || std::is_floating_point_v<T>;

namespace detail {

template <class T>
using WireUnsigned = std::conditional_t<
    sizeof(T) == 1, std::uint8_t,
    std::conditional_t<sizeof(T) == 2, std::uint16_t,
                       std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>>>;

template <Scalar T>
inline void StoreLE(std::uint8_t* p, T value) noexcept {
  static_assert(sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8);
  using U = WireUnsigned<T>;
  U u;
  if constexpr (std::is_same_v<T, bool>) {
    u = value ? 1 : 0;
  } else {
    std::memcpy(&u, &value, sizeof(T));
  }
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(p, &u, sizeof(U));
  } else {
    for (std::size_t i = 0; i < sizeof(U); ++i) p[i] = static_cast<std::uint8_t>(u >> (8 * i));
  }
}

template <Scalar T>
inline T LoadLE(const std::uint8_t* p) noexcept {
  using U = WireUnsigned<T>;
  U u = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&u, p, sizeof(U));
  } else {
    for (std::size_t i = 0; i < sizeof(U); ++i) u |= static_cast<U>(U(p[i]) << (8 * i));
  }
  if constexpr (std::is_same_v<T, bool>) {
    return u != 0;
  } else {
    T value;
    std::memcpy(&value, &u, sizeof(T));
    return value;
  }
}

}  // namespace detail

class ByteWriter {
 public:
  ByteWriter() = default;
  explicit ByteWriter(std::size_t reserve) { buf_.reserve(reserve); }

  template <Scalar T>
  void Put(T value) {
    const std::size_t at = buf_.size();
    buf_.resize(at + sizeof(T));
    detail::StoreLE(buf_.data() + at, value);
  }
  void PutBytes(ByteView data) { buf_.insert(buf_.end(), data.begin(), data.end()); }
  void PutZeros(std::size_t n) { buf_.resize(buf_.size() + n, 0); }

  // Overwrites a field already written (a length or checksum known only at
  // the end). False, and nothing changed, when the field is not wholly inside
  // what was written.
  template <Scalar T>
  bool PutAt(std::size_t offset, T value) noexcept {
    if (offset > buf_.size() || buf_.size() - offset < sizeof(T)) return false;
    detail::StoreLE(buf_.data() + offset, value);
    return true;
  }

  std::size_t Size() const noexcept { return buf_.size(); }
  ByteView View() const noexcept { return buf_; }
  Bytes Take() && noexcept { return std::move(buf_); }

 private:
  Bytes buf_;
};

class ByteReader {
 public:
  explicit ByteReader(ByteView data) noexcept : data_(data) {}

  // Reads one number. False when it is not wholly in the input.
  template <Scalar T>
  bool Get(T& value) noexcept {
    if (!Need(sizeof(T))) return false;
    value = detail::LoadLE<T>(data_.data() + pos_);
    pos_ += sizeof(T);
    return true;
  }
  // Copies the next out.size() bytes into out.
  bool GetBytes(std::span<std::uint8_t> out) noexcept {
    if (!Need(out.size())) return false;
    if (!out.empty()) std::memcpy(out.data(), data_.data() + pos_, out.size());
    pos_ += out.size();
    return true;
  }
  // A view of the next n bytes of the input (not copied).
  bool View(std::size_t n, ByteView& out) noexcept {
    if (!Need(n)) return false;
    out = data_.subspan(pos_, n);
    pos_ += n;
    return true;
  }
  bool Skip(std::size_t n) noexcept {
    if (!Need(n)) return false;
    pos_ += n;
    return true;
  }
  // Checks that n more bytes are there without reading them; on failure the
  // reader keeps the error, as a failed read does.
  bool Need(std::size_t n) noexcept {
    if (err_) return false;
    if (n <= Remaining()) return true;
    err_ = Remaining() == 0 ? &ErrEOF() : &ErrUnexpectedEOF();
    return false;
  }

  std::size_t Offset() const noexcept { return pos_; }
  std::size_t Remaining() const noexcept { return data_.size() - pos_; }
  ByteView Rest() const noexcept { return data_.subspan(pos_); }

  bool ok() const noexcept { return err_ == nullptr; }
  // The first failure, or a no-error value.
  const zel::Error& error() const noexcept;

 private:
  ByteView data_;
  std::size_t pos_ = 0;
  const zel::Error* err_ = nullptr;
};

}  // namespace corvane::protocol::binary
