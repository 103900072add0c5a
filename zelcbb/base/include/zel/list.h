// zel::List<T>: a vector that remembers whether it was ever filled, as the
// system's lists do. A list that was never filled (null) is written to JSON
// as null and printed by %#v as []T(nil); an empty list made on purpose is
// written as [].
//
//   zel::List<int> a;                  // null
//   zel::List<int> b{1, 2, 3};         // [1,2,3]
//   auto c = zel::List<int>::Empty();  // []
//   a.push_back(4);                    // no longer null: [4]
//   a.SetNull();                       // null again
//
// Every change that adds elements (push_back, emplace_back, insert, resize,
// assign) makes a list non-null; clear() keeps it non-null (it empties it).
// Equality is value equality that also tells null from empty, like the
// deep comparison the data center uses to see whether a value changed.
//
// zel::Bytes is List<uint8_t>: a byte string, written to JSON as Base64 text
// and printed by %v as [1 2 3], by %s as text, by %x as hex.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "zel/format.h"

namespace zel {

template <class T>
class List {
 public:
  using value_type = T;
  using size_type = std::size_t;
  using iterator = typename std::vector<T>::iterator;
  using const_iterator = typename std::vector<T>::const_iterator;
  using reference = typename std::vector<T>::reference;
  using const_reference = typename std::vector<T>::const_reference;

  // A null list.
  List() = default;
  // A filled list (empty braces give a null list: use Empty()).
  List(std::initializer_list<T> items) : items_(items), null_(false) {}
  // A non-null list holding the vector's elements.
  explicit List(std::vector<T> items) : items_(std::move(items)), null_(false) {}
  template <class It>
    requires(!std::is_integral_v<It>)
  List(It first, It last) : items_(first, last), null_(false) {}

  // An empty, non-null list.
  static List Empty() {
    List l;
    l.null_ = false;
    return l;
  }

  bool IsNull() const noexcept { return null_; }
  // Drops the elements and makes the list null.
  void SetNull() noexcept {
    items_.clear();
    null_ = true;
  }
  // Empties the list and makes it non-null.
  void MakeEmpty() noexcept {
    items_.clear();
    null_ = false;
  }

  std::size_t size() const noexcept { return items_.size(); }
  bool empty() const noexcept { return items_.empty(); }
  void reserve(std::size_t n) { items_.reserve(n); }
  std::size_t capacity() const noexcept { return items_.capacity(); }

  reference operator[](std::size_t i) { return items_[i]; }
  const_reference operator[](std::size_t i) const { return items_[i]; }
  reference at(std::size_t i) { return items_.at(i); }
  const_reference at(std::size_t i) const { return items_.at(i); }
  reference front() { return items_.front(); }
  const_reference front() const { return items_.front(); }
  reference back() { return items_.back(); }
  const_reference back() const { return items_.back(); }
  T* data() noexcept { return items_.data(); }
  const T* data() const noexcept { return items_.data(); }

  iterator begin() noexcept { return items_.begin(); }
  iterator end() noexcept { return items_.end(); }
  const_iterator begin() const noexcept { return items_.begin(); }
  const_iterator end() const noexcept { return items_.end(); }
  const_iterator cbegin() const noexcept { return items_.cbegin(); }
  const_iterator cend() const noexcept { return items_.cend(); }

  void push_back(const T& v) {
    null_ = false;
    items_.push_back(v);
  }
  void push_back(T&& v) {
    null_ = false;
    items_.push_back(std::move(v));
  }
  template <class... A>
  reference emplace_back(A&&... a) {
    null_ = false;
    return items_.emplace_back(std::forward<A>(a)...);
  }
  template <class... A>
  iterator insert(const_iterator pos, A&&... a) {
    null_ = false;
    return items_.insert(pos, std::forward<A>(a)...);
  }
  iterator erase(const_iterator pos) { return items_.erase(pos); }
  iterator erase(const_iterator first, const_iterator last) { return items_.erase(first, last); }
  void pop_back() { items_.pop_back(); }
  void resize(std::size_t n) {
    null_ = false;
    items_.resize(n);
  }
  void resize(std::size_t n, const T& v) {
    null_ = false;
    items_.resize(n, v);
  }
  template <class It>
  void assign(It first, It last) {
    null_ = false;
    items_.assign(first, last);
  }
  // Empties the list; it stays non-null (or becomes so), like s = s[:0].
  void clear() noexcept {
    items_.clear();
    null_ = false;
  }

  // The elements as a vector.
  const std::vector<T>& vec() const noexcept { return items_; }
  // The vector itself, to change; the list becomes non-null.
  std::vector<T>& MutableVec() noexcept {
    null_ = false;
    return items_;
  }

  friend bool operator==(const List& a, const List& b) {
    return a.null_ == b.null_ && a.items_ == b.items_;
  }

 private:
  std::vector<T> items_;
  bool null_ = true;
};

using Bytes = List<std::uint8_t>;

// The bytes of a text, as a non-null byte string.
inline Bytes ToBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }
// The bytes as a text (no copy).
inline std::string_view AsText(const Bytes& b) {
  return std::string_view(reinterpret_cast<const char*>(b.data()), b.size());
}

template <class T>
struct TypeNameOf<List<T>> {
  static std::string Get() { return "[]" + TypeName<T>(); }
};

template <class T>
struct Formatter<List<T>> {
  static void Append(std::string& out, const List<T>& v, const FormatSpec& spec) {
    if constexpr (std::is_same_v<T, std::uint8_t>) {
      format_detail::AppendBytes(out, std::span<const std::uint8_t>(v.data(), v.size()),
                                 v.IsNull(), spec.depth == 0 ? "[]byte" : "[]uint8", spec);
    } else {
      format_detail::AppendSequence(out, v.begin(), v.end(), v.IsNull(), &TypeName<List<T>>, spec);
    }
  }
};

}  // namespace zel
