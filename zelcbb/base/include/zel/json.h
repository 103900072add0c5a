// JSON with the system's conventions.
//
//   std::string text = zel::json::Marshal(light);         // compact, field order
//   zel::Error err = zel::json::Unmarshal(body, light);   // only keys present change
//   zel::Result<zel::json::Value> v = zel::json::Parse(text);
//
// Writing: members in field order; objects built from maps sorted by key
// (integer keys as text, sorted as text); '<' '>' '&' U+2028 U+2029 escaped
// as \u003c ...; invalid UTF-8 as \ufffd; byte strings (zel::Bytes) as
// standard Base64; a never-filled zel::List as null; floats as the shortest
// text that reads back (0.5, 100, 1e+21, 1e-7); omitted members for
// zel::OmitEmpty fields whose value is empty. NaN and infinities cannot be
// written: Marshal writes null for them, TryMarshal fails with
// "json: unsupported value: NaN".
//
// Reading: unknown keys are ignored; keys match the field's key exactly, or
// else without regard to letter case; null leaves a plain value unchanged and
// empties a list, byte string, map, optional or Value. A value that does not
// fit its field is an error such as
//   json: cannot unmarshal string into Go struct field Light.index of type int
// (the other fields are still filled, the first such error is returned);
// a syntax error such as "unexpected end of JSON input" or
// "invalid character 'x' looking for beginning of value" changes nothing.
// Nesting deeper than 1000 levels is refused ("exceeded max depth").
//
// Types: bool, all integer widths, float, double, std::string, enums (as
// their number), zel::List<T>, zel::Bytes, std::vector<T> (always non-null),
// std::array<T, N> (a JSON array; [N]uint8 too), std::map<K, V> with text or
// integer keys, std::optional<T>, zel::json::Value, std::chrono durations
// (integer nanoseconds), zel::Error (written as {} or null), records with a
// field table. Another type joins by specialising zel::json::Codec<T>:
//
//   template <> struct zel::json::Codec<Tag> {
//     static void Write(Writer& w, const Tag& v);
//     static bool IsEmpty(const Tag& v);
//     static void Read(Decoder& d, const Value& v, Tag& out);
//   };
#pragma once

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "zel/list.h"
#include "zel/json_value.h"
#include "zel/record.h"
#include "zel/result.h"

namespace zel::json {

// Appends compact JSON to a string; commas are placed automatically.
class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}

  void Null();
  void Bool(bool v);
  void Int(std::int64_t v);
  void Uint(std::uint64_t v);
  // As Go writes float64 / float32; NaN and infinities write null and set
  // error().
  void Double(double v);
  void Float(float v);
  void String(std::string_view v);
  void Base64(std::span<const std::uint8_t> v);
  void BeginObject();
  void Key(std::string_view key);
  // A key already written as "\"key\":".
  void QuotedKey(std::string_view quoted_key_and_colon);
  void EndObject();
  void BeginArray();
  void EndArray();
  // A value that is already JSON text.
  void Raw(std::string_view json);
  void WriteValue(const Value& v);

  // The first value that could not be written (NaN, infinity).
  const Error& error() const { return error_; }
  void SetError(Error e) {
    if (!error_) error_ = std::move(e);
  }

 private:
  template <class F>
  void WriteFloat(F v);
  void Separate() {
    if (comma_) out_ += ',';
    comma_ = true;
  }
  std::string& out_;
  bool comma_ = false;
  Error error_;
};

// Appends the JSON text of a string, quotes included, escaped as the system
// does.
void AppendQuoted(std::string& out, std::string_view v);

// Carries the first decoding error and the position (struct and field path)
// for error texts.
class Decoder {
 public:
  // "json: cannot unmarshal <what> into Go struct field S.a.b of type <type>"
  // or "... into Go value of type <type>" outside records. Only the first
  // error is kept.
  void TypeError(std::string_view what, const std::string& type);
  // As TypeError, `what` taken from the value's kind ("string", "number",
  // "bool", "array", "object").
  void Mismatch(const Value& got, const std::string& type);
  void Fail(Error e) {
    if (!error_) error_ = std::move(e);
  }
  const Error& error() const { return error_; }
  bool failed() const { return static_cast<bool>(error_); }

  // Position tracking, used by the record codec.
  struct Scope {
    std::string (*struct_name)();
    std::size_t depth;
  };
  Scope EnterStruct(std::string (*struct_name)()) {
    Scope s{struct_name_, fields_.size()};
    struct_name_ = struct_name;
    return s;
  }
  void LeaveStruct(const Scope& s) {
    struct_name_ = s.struct_name;
    fields_.resize(s.depth);
  }
  void PushField(std::string_view key) { fields_.push_back(key); }
  void PopField() { fields_.pop_back(); }

 private:
  Error error_;
  std::string (*struct_name_)() = nullptr;
  std::vector<std::string_view> fields_;
};

// Standard Base64 with the decoder's error texts.
Result<std::string> Base64DecodeForJson(std::string_view text);
// A number's text for error messages ("number 1.5").
std::string NumberText(const Value& v);
// The value with every object's members sorted by key (last duplicate kept),
// as a decoded JSON object is held.
Value Normalized(const Value& v);

template <class T, class Enable = void>
struct Codec;

template <class T>
void WriteAny(Writer& w, const T& v) {
  Codec<T>::Write(w, v);
}
template <class T>
void ReadAny(Decoder& d, const Value& v, T& out) {
  Codec<T>::Read(d, v, out);
}

template <>
struct Codec<bool> {
  static void Write(Writer& w, bool v) { w.Bool(v); }
  static bool IsEmpty(bool v) { return !v; }
  static void Read(Decoder& d, const Value& v, bool& out) {
    if (v.IsNull()) return;
    if (v.IsBool()) {
      out = v.AsBool();
    } else {
      d.Mismatch(v, "bool");
    }
  }
};

template <class T>
struct Codec<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  static void Write(Writer& w, T v) {
    if constexpr (std::is_signed_v<T>) {
      w.Int(static_cast<std::int64_t>(v));
    } else {
      w.Uint(static_cast<std::uint64_t>(v));
    }
  }
  static bool IsEmpty(T v) { return v == 0; }
  static void Read(Decoder& d, const Value& v, T& out) {
    if (v.IsNull()) return;
    if (!Convert(v, out)) Fail(d, v, TypeName<T>());
  }
  // The number as a T; false when it is no integer or out of range.
  static bool Convert(const Value& v, T& out) {
    if (v.kind() == Kind::Int) {
      const std::int64_t x = v.AsInt();
      bool fits;
      if constexpr (std::is_signed_v<T>) {
        fits = x >= static_cast<std::int64_t>(std::numeric_limits<T>::min()) &&
               x <= static_cast<std::int64_t>(std::numeric_limits<T>::max());
      } else {
        fits = x >= 0 && static_cast<std::uint64_t>(x) <=
                             static_cast<std::uint64_t>(std::numeric_limits<T>::max());
      }
      if (fits) out = static_cast<T>(x);
      return fits;
    }
    if (v.kind() == Kind::Uint) {
      const std::uint64_t x = v.AsUint();
      const bool fits = x <= static_cast<std::uint64_t>(std::numeric_limits<T>::max());
      if (fits) out = static_cast<T>(x);
      return fits;
    }
    if (v.kind() == Kind::Double && v.AsDouble() == 0 && std::signbit(v.AsDouble())) {
      out = 0;  // the text "-0"
      return true;
    }
    return false;
  }
  // The error for a value Convert refused.
  static void Fail(Decoder& d, const Value& v, const std::string& type) {
    if (v.IsNumber()) {
      d.TypeError("number " + NumberText(v), type);
    } else {
      d.Mismatch(v, type);
    }
  }
};

template <class T>
struct Codec<T, std::enable_if_t<std::is_floating_point_v<T>>> {
  static void Write(Writer& w, T v) {
    if constexpr (std::is_same_v<T, float>) {
      w.Float(v);
    } else {
      w.Double(static_cast<double>(v));
    }
  }
  static bool IsEmpty(T v) { return v == 0; }
  static void Read(Decoder& d, const Value& v, T& out) {
    if (v.IsNull()) return;
    if (!v.IsNumber()) {
      d.Mismatch(v, TypeName<T>());
      return;
    }
    const double x = v.AsDouble();
    if constexpr (std::is_same_v<T, float>) {
      if (std::fabs(x) > static_cast<double>(std::numeric_limits<float>::max())) {
        d.TypeError("number " + NumberText(v), TypeName<T>());
        return;
      }
    }
    out = static_cast<T>(x);
  }
};

template <>
struct Codec<std::string> {
  static void Write(Writer& w, const std::string& v) { w.String(v); }
  static bool IsEmpty(const std::string& v) { return v.empty(); }
  static void Read(Decoder& d, const Value& v, std::string& out) {
    if (v.IsNull()) return;
    if (v.IsString()) {
      out = v.AsString();
    } else {
      d.Mismatch(v, "string");
    }
  }
};

// Write-only texts.
template <>
struct Codec<std::string_view> {
  static void Write(Writer& w, std::string_view v) { w.String(v); }
  static bool IsEmpty(std::string_view v) { return v.empty(); }
};
template <>
struct Codec<const char*> {
  static void Write(Writer& w, const char* v) { w.String(v ? v : ""); }
  static bool IsEmpty(const char* v) { return !v || !*v; }
};
template <std::size_t N>
struct Codec<char[N]> {
  static void Write(Writer& w, const char (&v)[N]) { w.String(std::string_view(v)); }
  static bool IsEmpty(const char (&v)[N]) { return v[0] == 0; }
};

template <class T>
struct Codec<T, std::enable_if_t<std::is_enum_v<T>>> {
  using U = std::underlying_type_t<T>;
  static void Write(Writer& w, T v) { Codec<U>::Write(w, static_cast<U>(v)); }
  static bool IsEmpty(T v) { return static_cast<U>(v) == 0; }
  static void Read(Decoder& d, const Value& v, T& out) {
    if (v.IsNull()) return;
    U u{};
    if (Codec<U>::Convert(v, u)) {
      out = static_cast<T>(u);
    } else {
      Codec<U>::Fail(d, v, TypeName<T>());
    }
  }
};

template <>
struct Codec<Value> {
  static void Write(Writer& w, const Value& v) { w.WriteValue(v); }
  static bool IsEmpty(const Value& v) { return v.IsNull(); }
  static void Read(Decoder&, const Value& v, Value& out) { out = Normalized(v); }
};

template <>
struct Codec<Object> {
  static void Write(Writer& w, const Object& v) { w.WriteValue(Value(v)); }
  static bool IsEmpty(const Object& v) { return v.empty(); }
  static void Read(Decoder& d, const Value& v, Object& out) {
    if (v.IsNull()) return;
    if (!v.IsObject()) return d.Mismatch(v, "map[string]interface {}");
    out = Normalized(v).AsObject();
  }
};

// JSON text kept as it is, written in place (json.RawMessage). Reading keeps
// the value's compact text; an empty text is written as null.
struct RawMessage {
  std::string text;
  friend bool operator==(const RawMessage&, const RawMessage&) = default;
};

template <>
struct Codec<RawMessage> {
  static void Write(Writer& w, const RawMessage& v) {
    if (v.text.empty()) {
      w.Null();
    } else {
      w.Raw(v.text);
    }
  }
  static bool IsEmpty(const RawMessage& v) { return v.text.empty(); }
  static void Read(Decoder&, const Value& v, RawMessage& out);
};

namespace codec_detail {

// Decodes a JSON array into a vector-like container, reusing the elements it
// already has, as the system's decoder does.
template <class T, class Vec>
void ReadElements(Decoder& d, const Array& a, Vec& vec) {
  std::size_t i = 0;
  for (const Value& e : a) {
    if (i < vec.size()) {
      Codec<T>::Read(d, e, vec[i]);
    } else {
      vec.emplace_back();
      Codec<T>::Read(d, e, vec.back());
    }
    ++i;
  }
  vec.erase(vec.begin() + static_cast<std::ptrdiff_t>(i), vec.end());
}

template <class It>
void WriteElements(Writer& w, It begin, It end) {
  using T = std::remove_cvref_t<decltype(*begin)>;
  w.BeginArray();
  for (It it = begin; it != end; ++it) Codec<T>::Write(w, *it);
  w.EndArray();
}

}  // namespace codec_detail

template <class T>
struct Codec<List<T>> {
  static void Write(Writer& w, const List<T>& v) {
    if (v.IsNull()) {
      w.Null();
    } else if constexpr (std::is_same_v<T, std::uint8_t>) {
      w.Base64(std::span<const std::uint8_t>(v.data(), v.size()));
    } else {
      codec_detail::WriteElements(w, v.begin(), v.end());
    }
  }
  static bool IsEmpty(const List<T>& v) { return v.empty(); }
  static void Read(Decoder& d, const Value& v, List<T>& out);
};

namespace codec_detail {

// Reads a JSON array (or, for bytes, Base64 text) into the vector that
// vec() gives; vec() is called only when the value fits.
template <class T, class GetVec>
void ReadSequence(Decoder& d, const Value& v, GetVec vec, std::string (*type)()) {
  if constexpr (std::is_same_v<T, std::uint8_t>) {
    if (v.IsString()) {
      Result<std::string> raw = Base64DecodeForJson(v.AsString());
      if (!raw.ok()) {
        d.Fail(raw.error());
        return;
      }
      vec().assign(raw->begin(), raw->end());
      return;
    }
  }
  if (!v.IsArray()) {
    d.Mismatch(v, type());
    return;
  }
  ReadElements<T>(d, v.AsArray(), vec());
}

}  // namespace codec_detail

template <class T>
void Codec<List<T>>::Read(Decoder& d, const Value& v, List<T>& out) {
  if (v.IsNull()) {
    out.SetNull();
    return;
  }
  codec_detail::ReadSequence<T>(
      d, v, [&]() -> std::vector<T>& { return out.MutableVec(); }, &TypeName<List<T>>);
}

// Always non-null; a vector of bytes is a byte string (Base64), as Bytes.
template <class T, class A>
struct Codec<std::vector<T, A>> {
  static void Write(Writer& w, const std::vector<T, A>& v) {
    if constexpr (std::is_same_v<T, std::uint8_t>) {
      w.Base64(std::span<const std::uint8_t>(v.data(), v.size()));
    } else {
      codec_detail::WriteElements(w, v.begin(), v.end());
    }
  }
  static bool IsEmpty(const std::vector<T, A>& v) { return v.empty(); }
  static void Read(Decoder& d, const Value& v, std::vector<T, A>& out) {
    if (v.IsNull()) {
      out.clear();
      return;
    }
    codec_detail::ReadSequence<T>(
        d, v, [&]() -> std::vector<T, A>& { return out; }, &TypeName<std::vector<T, A>>);
  }
};

template <class T, std::size_t N>
struct Codec<std::array<T, N>> {
  static void Write(Writer& w, const std::array<T, N>& v) {
    codec_detail::WriteElements(w, v.begin(), v.end());
  }
  static bool IsEmpty(const std::array<T, N>&) { return N == 0; }
  static void Read(Decoder& d, const Value& v, std::array<T, N>& out) {
    if (v.IsNull()) return;
    if (!v.IsArray()) {
      d.Mismatch(v, TypeName<std::array<T, N>>());
      return;
    }
    const Array& a = v.AsArray();
    std::size_t i = 0;
    for (; i < N && i < a.size(); ++i) Codec<T>::Read(d, a[i], out[i]);
    for (; i < N; ++i) out[i] = T{};
  }
};

namespace codec_detail {

template <class K>
std::string KeyText(const K& k) {
  if constexpr (std::is_convertible_v<const K&, std::string_view>) {
    return std::string(std::string_view(k));
  } else if constexpr (std::is_enum_v<K>) {
    return std::to_string(static_cast<std::underlying_type_t<K>>(k));
  } else {
    static_assert(std::is_integral_v<K>, "map keys are texts or integers");
    return std::to_string(k);
  }
}

template <class K>
bool KeyFromText(Decoder& d, const std::string& s, K& k) {
  if constexpr (std::is_same_v<K, std::string>) {
    k = s;
    return true;
  } else {
    using I = typename std::conditional_t<std::is_enum_v<K>, std::underlying_type<K>,
                                          std::type_identity<K>>::type;
    static_assert(std::is_integral_v<I>, "map keys are texts or integers");
    bool ok = !s.empty();
    I value{};
    if (ok) {
      const char* b = s.data();
      const char* e = s.data() + s.size();
      if constexpr (std::is_signed_v<I>) {
        if (*b == '+' && b + 1 < e && b[1] != '-') ++b;
      }
      const auto r = std::from_chars(b, e, value);
      ok = r.ec == std::errc() && r.ptr == e;
    }
    if (!ok) {
      d.TypeError("number " + s, TypeName<K>());
      return false;
    }
    k = static_cast<K>(value);
    return true;
  }
}

template <class MapT>
void WriteMap(Writer& w, const MapT& m) {
  using V = typename MapT::mapped_type;
  std::vector<std::pair<std::string, const V*>> entries;
  entries.reserve(m.size());
  for (const auto& [k, v] : m) entries.emplace_back(KeyText(k), &v);
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  w.BeginObject();
  for (const auto& [k, v] : entries) {
    w.Key(k);
    Codec<V>::Write(w, *v);
  }
  w.EndObject();
}

template <class MapT>
void ReadMap(Decoder& d, const Value& v, MapT& out) {
  using K = typename MapT::key_type;
  using V = typename MapT::mapped_type;
  if (v.IsNull()) {
    out.clear();
    return;
  }
  if (!v.IsObject()) {
    d.Mismatch(v, TypeName<MapT>());
    return;
  }
  for (const Member& m : v.AsObject()) {
    K k{};
    if (!KeyFromText(d, m.key, k)) continue;
    V elem{};
    Codec<V>::Read(d, m.value, elem);
    out.insert_or_assign(std::move(k), std::move(elem));
  }
}

}  // namespace codec_detail

template <class K, class V, class C, class A>
struct Codec<std::map<K, V, C, A>> {
  static void Write(Writer& w, const std::map<K, V, C, A>& m) { codec_detail::WriteMap(w, m); }
  static bool IsEmpty(const std::map<K, V, C, A>& m) { return m.empty(); }
  static void Read(Decoder& d, const Value& v, std::map<K, V, C, A>& out) {
    codec_detail::ReadMap(d, v, out);
  }
};

template <class K, class V, class H, class E, class A>
struct Codec<std::unordered_map<K, V, H, E, A>> {
  static void Write(Writer& w, const std::unordered_map<K, V, H, E, A>& m) {
    codec_detail::WriteMap(w, m);
  }
  static bool IsEmpty(const std::unordered_map<K, V, H, E, A>& m) { return m.empty(); }
  static void Read(Decoder& d, const Value& v, std::unordered_map<K, V, H, E, A>& out) {
    codec_detail::ReadMap(d, v, out);
  }
};

template <class T>
struct Codec<std::optional<T>> {
  static void Write(Writer& w, const std::optional<T>& v) {
    if (v) {
      Codec<T>::Write(w, *v);
    } else {
      w.Null();
    }
  }
  static bool IsEmpty(const std::optional<T>& v) { return !v.has_value(); }
  static void Read(Decoder& d, const Value& v, std::optional<T>& out) {
    if (v.IsNull()) {
      out.reset();
      return;
    }
    if (!out) out.emplace();
    Codec<T>::Read(d, v, *out);
  }
};

template <class R, class P>
struct Codec<std::chrono::duration<R, P>> {
  using D = std::chrono::duration<R, P>;
  static void Write(Writer& w, const D& v) {
    w.Int(static_cast<std::int64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(v).count()));
  }
  static bool IsEmpty(const D& v) { return v.count() == 0; }
  static void Read(Decoder& d, const Value& v, D& out) {
    if (v.IsNull()) return;
    std::int64_t ns = 0;
    if (Codec<std::int64_t>::Convert(v, ns)) {
      out = std::chrono::duration_cast<D>(std::chrono::nanoseconds(ns));
    } else {
      Codec<std::int64_t>::Fail(d, v, "time.Duration");
    }
  }
};

// An error value: {} when set (its text is not a member), null when none.
template <>
struct Codec<Error> {
  static void Write(Writer& w, const Error& e) {
    if (e) {
      w.Raw("{}");
    } else {
      w.Null();
    }
  }
  static bool IsEmpty(const Error& e) { return !e; }
  static void Read(Decoder& d, const Value& v, Error& out) {
    if (v.IsNull()) {
      out = Error();
      return;
    }
    d.Mismatch(v, "error");
  }
};

// ---- records ----------------------------------------------------------------

namespace record_plan {

// One JSON member of a record, after embedded records are flattened.
struct PlanField {
  static constexpr int kMaxSteps = 8;
  std::string_view key;   // JSON key
  std::string quoted;     // "\"key\":"
  std::string_view name;  // go-name
  FieldOptions options;
  bool tagged = false;  // key given in the table
  int depth = 0;        // embedding depth
  int steps = 0;
  const void* (*get[kMaxSteps])(const void*) = {};
  void* (*mut[kMaxSteps])(void*) = {};
  void (*write)(Writer&, const void*) = nullptr;
  bool (*empty)(const void*) = nullptr;
  void (*read)(Decoder&, const Value&, void*) = nullptr;

  const void* Locate(const void* rec) const {
    for (int i = 0; i < steps && rec; ++i) rec = get[i](rec);
    return rec;
  }
  void* LocateMut(void* rec) const {
    for (int i = 0; i < steps; ++i) rec = mut[i](rec);
    return rec;
  }
};

struct Plan {
  std::vector<PlanField> fields;
  // Exact key first, then the first field whose key matches without regard
  // to letter case.
  const PlanField* Find(std::string_view key) const;
};

// Keeps, for each JSON key, the shallowest field (a tagged one wins a tie;
// an unresolved tie drops them all), in table order.
void Resolve(std::vector<PlanField>& fields);
std::string QuotedKey(std::string_view key);

template <class T>
void WriteThunk(Writer& w, const void* p) {
  Codec<T>::Write(w, *static_cast<const T*>(p));
}
template <class T>
bool EmptyThunk(const void* p) {
  return Codec<T>::IsEmpty(*static_cast<const T*>(p));
}
template <class T>
void ReadThunk(Decoder& d, const Value& v, void* p) {
  Codec<T>::Read(d, v, *static_cast<T*>(p));
}

template <class T, std::size_t I>
const void* MemberGet(const void* rec) {
  constexpr auto def = std::get<I>(T::Fields());
  using M = typename record_detail::DefAt<T, I>::Type;
  const M& m = static_cast<const T*>(rec)->*(def.member);
  if constexpr (record_detail::IsOptional<M>::value && record_detail::DefAt<T, I>::kEmbedded) {
    return m ? static_cast<const void*>(&*m) : nullptr;
  } else {
    return &m;
  }
}

template <class T, std::size_t I>
void* MemberMut(void* rec) {
  constexpr auto def = std::get<I>(T::Fields());
  using M = typename record_detail::DefAt<T, I>::Type;
  M& m = static_cast<T*>(rec)->*(def.member);
  if constexpr (record_detail::IsOptional<M>::value && record_detail::DefAt<T, I>::kEmbedded) {
    if (!m) m.emplace();
    return &*m;
  } else {
    return &m;
  }
}

template <class T>
void Collect(std::vector<PlanField>& out, int depth, const PlanField& prefix);

template <class T, std::size_t I>
void CollectOne(std::vector<PlanField>& out, int depth, const PlanField& prefix) {
  using D = record_detail::DefAt<T, I>;
  using M = typename D::Type;
  constexpr auto def = std::get<I>(T::Fields());
  if constexpr (D::kEmbedded) {
    PlanField p = prefix;
    if (p.steps >= PlanField::kMaxSteps) return;
    p.get[p.steps] = &MemberGet<T, I>;
    p.mut[p.steps] = &MemberMut<T, I>;
    ++p.steps;
    if constexpr (record_detail::IsOptional<M>::value) {
      Collect<typename M::value_type>(out, depth + 1, p);
    } else {
      static_assert(Record<M>, "Embed takes a record or an optional record");
      Collect<M>(out, depth + 1, p);
    }
  } else if constexpr (def.key != std::string_view("-")) {
    PlanField p = prefix;
    if (p.steps >= PlanField::kMaxSteps) return;
    p.get[p.steps] = &MemberGet<T, I>;
    p.mut[p.steps] = &MemberMut<T, I>;
    ++p.steps;
    p.key = def.JsonKey();
    p.quoted = QuotedKey(p.key);
    p.name = def.name;
    p.options = def.options;
    p.tagged = !def.key.empty();
    p.depth = depth;
    p.write = &WriteThunk<M>;
    p.empty = &EmptyThunk<M>;
    p.read = &ReadThunk<M>;
    out.push_back(std::move(p));
  }
}

template <class T>
void Collect(std::vector<PlanField>& out, int depth, const PlanField& prefix) {
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (CollectOne<T, I>(out, depth, prefix), ...);
  }(std::make_index_sequence<record_detail::kFieldCount<T>>{});
}

template <class T>
const Plan& PlanOf() {
  static const Plan plan = [] {
    Plan p;
    Collect<T>(p.fields, 0, PlanField{});
    Resolve(p.fields);
    return p;
  }();
  return plan;
}

// The record's name without its package, as errors name it.
template <class T>
std::string ShortName() {
  std::string n = TypeName<T>();
  const std::size_t dot = n.rfind('.', n.find('['));
  return dot == std::string::npos ? n : n.substr(dot + 1);
}

}  // namespace record_plan

template <class T>
struct Codec<T, std::enable_if_t<Record<T>>> {
  static void Write(Writer& w, const T& v) {
    const record_plan::Plan& plan = record_plan::PlanOf<T>();
    w.BeginObject();
    for (const record_plan::PlanField& f : plan.fields) {
      const void* m = f.Locate(&v);
      if (!m) continue;
      if (f.options.Has(OmitEmpty) && f.empty(m)) continue;
      w.QuotedKey(f.quoted);
      f.write(w, m);
    }
    w.EndObject();
  }
  static bool IsEmpty(const T&) { return false; }
  static void Read(Decoder& d, const Value& v, T& out) {
    if (v.IsNull()) return;
    if (!v.IsObject()) {
      d.Mismatch(v, TypeName<T>());
      return;
    }
    const record_plan::Plan& plan = record_plan::PlanOf<T>();
    const Decoder::Scope scope = d.EnterStruct(&record_plan::ShortName<T>);
    for (const Member& m : v.AsObject()) {
      const record_plan::PlanField* f = plan.Find(m.key);
      if (!f) continue;
      d.PushField(f->key);
      f->read(d, m.value, f->LocateMut(&out));
      d.PopField();
    }
    d.LeaveStruct(scope);
  }
};

// ---- entry points -------------------------------------------------------------

// Parses JSON text into a Value, members in input order. Syntax errors carry
// the texts described above.
Result<Value> Parse(std::string_view text);

template <class T>
std::string Marshal(const T& v) {
  std::string out;
  Writer w(out);
  Codec<T>::Write(w, v);
  return out;
}

template <class T>
Result<std::string> TryMarshal(const T& v) {
  std::string out;
  Writer w(out);
  Codec<T>::Write(w, v);
  if (w.error()) return w.error();
  return out;
}

template <class T>
Error FromValue(const Value& v, T& out) {
  Decoder d;
  Codec<T>::Read(d, v, out);
  return d.error();
}

template <class T>
Error Unmarshal(std::string_view text, T& out) {
  Result<Value> v = Parse(text);
  if (!v.ok()) return v.error();
  return FromValue(*v, out);
}

// The value as a JSON Value (members in field order).
template <class T>
Value ToValue(const T& v) {
  Result<Value> parsed = Parse(Marshal(v));
  return parsed.ok() ? std::move(parsed).value() : Value();
}

inline std::string Serialize(const Value& v) { return Marshal(v); }

inline void Codec<RawMessage>::Read(Decoder&, const Value& v, RawMessage& out) {
  out.text = Marshal(v);
}

}  // namespace zel::json
