// Fixed-size binary layout of records: numbers little-endian with their
// declared widths, record fields one after the other in declaration order
// without padding, arrays element by element.
//
//   struct IOStateRes { std::uint8_t Index = 0; std::uint8_t Level = 0; ... };
//   static_assert(binary::FixedSize<IOStateRes> == 2);
//   binary::ByteWriter w;
//   zel::Error err = binary::WriteFixed(w, res);
//   binary::ByteReader r(data);
//   err = binary::ReadFixed(r, res);     // "unexpected EOF" when data is short
//
// Fixed are: integers, enumerations, floats, bool (one byte), std::array of a
// fixed type, and aggregate records whose fields are all fixed (fields are
// found from the declaration itself, so the order of declaration is the order
// on the wire). A record holding a text, a list or an optional is not fixed:
// WriteFixed and ReadFixed give ErrNotFixed() for it. As a whole value (not as
// a field) a std::vector or zel::List of a fixed type is written element by
// element, and read as that many elements as it holds.
#pragma once

#include <array>
#include <boost/pfr/core.hpp>
#include <cstddef>
#include <type_traits>
#include <utility>
#include <vector>

#include "corvane/common/protocol/binary/byte_io.h"
#include "zel/list.h"
#include "zel/result.h"

namespace corvane::protocol::binary {

// The value has a field of no fixed size.
const zel::Error& ErrNotFixed();

namespace layout_detail {

template <class T>
struct IsStdArray : std::false_type {};
template <class E, std::size_t N>
struct IsStdArray<std::array<E, N>> : std::true_type {};

template <class T>
struct IsVector : std::false_type {};
template <class E, class A>
struct IsVector<std::vector<E, A>> : std::true_type {};
template <class E>
struct IsVector<zel::List<E>> : std::true_type {};

template <class T>
constexpr bool IsRecord = std::is_class_v<T>&& std::is_aggregate_v<T> && !IsStdArray<T>::value &&
                          !std::is_polymorphic_v<T>;

template <class T>
constexpr bool Fixed();

template <class T, std::size_t... I>
constexpr bool AllFieldsFixed(std::index_sequence<I...>) {
  return (Fixed<boost::pfr::tuple_element_t<I, T>>() && ...);
}

template <class T>
constexpr bool Fixed() {
  if constexpr (Scalar<T>) {
    return true;
  } else if constexpr (IsStdArray<T>::value) {
    return Fixed<typename T::value_type>();
  } else if constexpr (IsRecord<T>) {
    return AllFieldsFixed<T>(std::make_index_sequence<boost::pfr::tuple_size_v<T>>{});
  } else {
    return false;
  }
}

template <class T>
constexpr std::size_t Size();

template <class T, std::size_t... I>
constexpr std::size_t FieldsSize(std::index_sequence<I...>) {
  return (std::size_t{0} + ... + Size<boost::pfr::tuple_element_t<I, T>>());
}

template <class T>
constexpr std::size_t Size() {
  if constexpr (Scalar<T>) {
    return sizeof(T);
  } else if constexpr (IsStdArray<T>::value) {
    return std::tuple_size_v<T> * Size<typename T::value_type>();
  } else {
    return FieldsSize<T>(std::make_index_sequence<boost::pfr::tuple_size_v<T>>{});
  }
}

// Writers and readers of values already known to be fixed (and, for reads,
// known to fit the input).
template <class T>
void Put(ByteWriter& w, const T& value) {
  if constexpr (Scalar<T>) {
    w.Put(value);
  } else if constexpr (IsStdArray<T>::value) {
    if constexpr (std::is_same_v<typename T::value_type, std::uint8_t>) {
      w.PutBytes(value);
    } else {
      for (const auto& e : value) Put(w, e);
    }
  } else {
    boost::pfr::for_each_field(value, [&w](const auto& field) { Put(w, field); });
  }
}

template <class T>
void Get(ByteReader& r, T& value) {
  if constexpr (Scalar<T>) {
    r.Get(value);
  } else if constexpr (IsStdArray<T>::value) {
    if constexpr (std::is_same_v<typename T::value_type, std::uint8_t>) {
      r.GetBytes(value);
    } else {
      for (auto& e : value) Get(r, e);
    }
  } else {
    boost::pfr::for_each_field(value, [&r](auto& field) { Get(r, field); });
  }
}

}  // namespace layout_detail

template <class T>
inline constexpr bool IsFixed = layout_detail::Fixed<T>();

// A byte string held as a whole: std::vector<std::uint8_t>, zel::Bytes.
template <class T>
concept ByteString =
    layout_detail::IsVector<T>::value && std::is_same_v<typename T::value_type, std::uint8_t>;

// Bytes of T in the fixed-size layout.
template <class T>
requires IsFixed<T>
inline constexpr std::size_t FixedSize = layout_detail::Size<T>();

// Writes a value of a type known to be fixed.
template <class T>
requires IsFixed<T>
void PutFixed(ByteWriter& w, const T& value) { layout_detail::Put(w, value); }

template <class T>
zel::Error WriteFixed(ByteWriter& w, const T& value) {
  if constexpr (IsFixed<T>) {
    layout_detail::Put(w, value);
    return {};
  } else if constexpr (layout_detail::IsVector<T>::value) {
    using E = typename T::value_type;
    if constexpr (std::is_same_v<E, std::uint8_t>) {
      w.PutBytes(value);
      return {};
    } else if constexpr (IsFixed<E>) {
      for (const E& e : value) layout_detail::Put(w, e);
      return {};
    } else {
      return ErrNotFixed();
    }
  } else {
    return ErrNotFixed();
  }
}

// Reads the whole value or nothing: a short input gives the reader's error
// ("EOF" when no byte is left, "unexpected EOF" otherwise) and leaves `value`
// as it was.
template <class T>
zel::Error ReadFixed(ByteReader& r, T& value) {
  if constexpr (IsFixed<T>) {
    if (!r.Need(FixedSize<T>)) return r.error();
    layout_detail::Get(r, value);
    return {};
  } else if constexpr (layout_detail::IsVector<T>::value) {
    using E = typename T::value_type;
    if constexpr (IsFixed<E>) {
      if (value.size() > r.Remaining() / FixedSize<E>) {
        r.Need(r.Remaining() + 1);  // fails: "EOF" or "unexpected EOF"
        return r.error();
      }
      if constexpr (std::is_same_v<E, std::uint8_t>) {
        r.GetBytes(value);
      } else {
        for (E& e : value) layout_detail::Get(r, e);
      }
      return {};
    } else {
      return ErrNotFixed();
    }
  } else {
    return ErrNotFixed();
  }
}

}  // namespace corvane::protocol::binary
