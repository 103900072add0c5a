// zel::json::Value: a JSON value of any kind, for "any"-typed data.
//
// It keeps null, empty and absent apart: a null Value, an empty Array or
// Object, and a member that Object::Find does not find are three different
// things. Numbers keep their kind: signed, unsigned and floating-point.
// Objects keep their members in insertion order and are written in that
// order; Unmarshal into a Value sorts an object's members by key (with the
// last of duplicate keys kept), the form a decoded JSON object takes in the
// system, so that writing it again gives keys in sorted order.
//
//   zel::json::Value v = zel::json::Object{{"code", 0}, {"data", nullptr}};
//   v["message"] = "ok";
//   if (const auto* d = v.Find("data"); d && d->IsNull()) ...
//   zel::json::Value list = zel::json::Array{1, "two", 3.5};
//
// %v prints a Value as the system prints decoded JSON: <nil>, true, 1, 0.5,
// text, [1 two 3.5], map[code:0 data:<nil>] (object keys sorted).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "zel/format.h"

namespace zel::json {

enum class Kind : std::uint8_t { Null, Bool, Int, Uint, Double, String, Array, Object };

class Value;
struct Member;

using Array = std::vector<Value>;

class Object {
 public:
  using iterator = std::vector<Member>::iterator;
  using const_iterator = std::vector<Member>::const_iterator;

  Object() = default;
  Object(std::initializer_list<Member> members);

  std::size_t size() const noexcept;
  bool empty() const noexcept;
  iterator begin() noexcept;
  iterator end() noexcept;
  const_iterator begin() const noexcept;
  const_iterator end() const noexcept;

  // The member's value, or nullptr when the key is absent (exact match).
  Value* Find(std::string_view key) noexcept;
  const Value* Find(std::string_view key) const noexcept;
  bool Contains(std::string_view key) const noexcept;
  // The member's value; a missing key is appended with a null value.
  Value& operator[](std::string_view key);
  // Sets the member, replacing an existing one in place or appending.
  void Set(std::string key, Value value);
  // Appends without looking for an existing member.
  void Append(std::string key, Value value);
  // Removes the first member with the key; false when absent.
  bool Erase(std::string_view key);
  // Sorts the members by key (stable) and keeps the last of duplicates.
  void SortKeys();
  void reserve(std::size_t n);

  // Same keys with equal values, in any order.
  friend bool operator==(const Object& a, const Object& b);

 private:
  std::vector<Member> members_;
};

class Value {
 public:
  Value() noexcept;                // null
  Value(std::nullptr_t) noexcept;  // NOLINT: implicit by design
  Value(bool b) noexcept;          // NOLINT
  template <class I>
    requires(std::is_integral_v<I> && !std::is_same_v<I, bool>)
  Value(I i) noexcept;  // NOLINT
  Value(double d) noexcept;        // NOLINT
  Value(float f) noexcept;         // NOLINT
  Value(const char* s);            // NOLINT
  Value(std::string s) noexcept;   // NOLINT
  Value(std::string_view s);       // NOLINT
  Value(Array a) noexcept;   // NOLINT
  Value(Object o) noexcept;  // NOLINT

  Kind kind() const noexcept { return static_cast<Kind>(v_.index()); }
  bool IsNull() const noexcept { return kind() == Kind::Null; }
  bool IsBool() const noexcept { return kind() == Kind::Bool; }
  // Int, Uint or Double.
  bool IsNumber() const noexcept {
    return kind() == Kind::Int || kind() == Kind::Uint || kind() == Kind::Double;
  }
  bool IsString() const noexcept { return kind() == Kind::String; }
  bool IsArray() const noexcept { return kind() == Kind::Array; }
  bool IsObject() const noexcept { return kind() == Kind::Object; }

  // The value, or false / 0 / empty when it is of another kind. Numbers
  // convert between their kinds (saturating).
  bool AsBool() const noexcept;
  std::int64_t AsInt() const noexcept;
  std::uint64_t AsUint() const noexcept;
  double AsDouble() const noexcept;
  const std::string& AsString() const noexcept;
  const Array& AsArray() const noexcept;
  const Object& AsObject() const noexcept;
  // Mutable access; a value of another kind is first replaced by an empty
  // array / object / text.
  Array& AsArray();
  Object& AsObject();
  std::string& AsString();

  // Object members: Find gives nullptr when absent (or not an object);
  // operator[] const gives a null value then.
  const Value* Find(std::string_view key) const noexcept;
  Value* Find(std::string_view key) noexcept;
  const Value& operator[](std::string_view key) const noexcept;
  // Makes the value an object when it is not one, then as Object::operator[].
  Value& operator[](std::string_view key);
  Value& operator[](const char* key) { return (*this)[std::string_view(key)]; }
  const Value& operator[](const char* key) const noexcept { return (*this)[std::string_view(key)]; }
  // Array elements (unchecked index).
  template <class I>
    requires std::is_integral_v<I>
  const Value& operator[](I i) const {
    return std::get<Array>(v_)[static_cast<std::size_t>(i)];
  }
  template <class I>
    requires std::is_integral_v<I>
  Value& operator[](I i) {
    return std::get<Array>(v_)[static_cast<std::size_t>(i)];
  }
  // Number of elements or members; 0 for other kinds.
  std::size_t size() const noexcept;

  // Numbers compare by value across their kinds; objects ignore order.
  friend bool operator==(const Value& a, const Value& b) noexcept;

 private:
  std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double, std::string, Array, Object>
      v_;
};

struct Member {
  std::string key;
  Value value;
  friend bool operator==(const Member& a, const Member& b) {
    return a.key == b.key && a.value == b.value;
  }
};

// Members that need Member complete.
inline std::size_t Object::size() const noexcept { return members_.size(); }
inline bool Object::empty() const noexcept { return members_.empty(); }
inline Object::iterator Object::begin() noexcept { return members_.begin(); }
inline Object::iterator Object::end() noexcept { return members_.end(); }
inline Object::const_iterator Object::begin() const noexcept { return members_.begin(); }
inline Object::const_iterator Object::end() const noexcept { return members_.end(); }
inline bool Object::Contains(std::string_view key) const noexcept { return Find(key) != nullptr; }
inline void Object::reserve(std::size_t n) { members_.reserve(n); }
template <class I>
  requires(std::is_integral_v<I> && !std::is_same_v<I, bool>)
Value::Value(I i) noexcept {
  if constexpr (std::is_signed_v<I>) {
    v_ = static_cast<std::int64_t>(i);
  } else {
    v_ = static_cast<std::uint64_t>(i);
  }
}
inline Value::Value() noexcept = default;
inline Value::Value(std::nullptr_t) noexcept {}
inline Value::Value(bool b) noexcept : v_(b) {}
inline Value::Value(double d) noexcept : v_(d) {}
inline Value::Value(float f) noexcept : v_(static_cast<double>(f)) {}
inline Value::Value(const char* s) : v_(std::string(s)) {}
inline Value::Value(std::string s) noexcept : v_(std::move(s)) {}
inline Value::Value(std::string_view s) : v_(std::string(s)) {}
inline Value::Value(Array a) noexcept : v_(std::move(a)) {}
inline Value::Value(Object o) noexcept : v_(std::move(o)) {}

// A null value to hand out by reference.
const Value& NullValue() noexcept;

}  // namespace zel::json

namespace zel {

template <>
struct TypeNameOf<json::Value> {
  static std::string Get() { return "interface {}"; }
};

template <>
struct Formatter<json::Value> {
  static void Append(std::string& out, const json::Value& v, const FormatSpec& spec);
};

template <>
struct TypeNameOf<json::Object> {
  static std::string Get() { return "map[string]interface {}"; }
};

template <>
struct Formatter<json::Object> {
  static void Append(std::string& out, const json::Object& v, const FormatSpec& spec) {
    Formatter<json::Value>::Append(out, json::Value(v), spec);
  }
};

}  // namespace zel
