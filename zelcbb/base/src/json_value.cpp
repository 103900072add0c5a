#include "zel/json_value.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zel::json {

const Value& NullValue() noexcept {
  static const Value null;
  return null;
}

Object::Object(std::initializer_list<Member> members) : members_(members) {}

Value* Object::Find(std::string_view key) noexcept {
  for (Member& m : members_) {
    if (m.key == key) return &m.value;
  }
  return nullptr;
}

const Value* Object::Find(std::string_view key) const noexcept {
  for (const Member& m : members_) {
    if (m.key == key) return &m.value;
  }
  return nullptr;
}

Value& Object::operator[](std::string_view key) {
  if (Value* v = Find(key)) return *v;
  members_.push_back(Member{std::string(key), Value()});
  return members_.back().value;
}

void Object::Set(std::string key, Value value) {
  if (Value* v = Find(key)) {
    *v = std::move(value);
  } else {
    members_.push_back(Member{std::move(key), std::move(value)});
  }
}

void Object::Append(std::string key, Value value) {
  members_.push_back(Member{std::move(key), std::move(value)});
}

bool Object::Erase(std::string_view key) {
  for (auto it = members_.begin(); it != members_.end(); ++it) {
    if (it->key == key) {
      members_.erase(it);
      return true;
    }
  }
  return false;
}

void Object::SortKeys() {
  std::stable_sort(members_.begin(), members_.end(),
                   [](const Member& a, const Member& b) { return a.key < b.key; });
  // Keep the last member of each run of equal keys.
  std::vector<Member> unique;
  unique.reserve(members_.size());
  for (std::size_t i = 0; i < members_.size(); ++i) {
    if (i + 1 < members_.size() && members_[i + 1].key == members_[i].key) continue;
    unique.push_back(std::move(members_[i]));
  }
  members_ = std::move(unique);
}

bool operator==(const Object& a, const Object& b) {
  if (a.size() != b.size()) return false;
  for (const Member& m : a) {
    const Value* other = b.Find(m.key);
    if (!other || !(*other == m.value)) return false;
  }
  return true;
}

bool Value::AsBool() const noexcept {
  const bool* b = std::get_if<bool>(&v_);
  return b && *b;
}

std::int64_t Value::AsInt() const noexcept {
  switch (kind()) {
    case Kind::Int:
      return std::get<std::int64_t>(v_);
    case Kind::Uint: {
      const std::uint64_t u = std::get<std::uint64_t>(v_);
      return u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                 ? std::numeric_limits<std::int64_t>::max()
                 : static_cast<std::int64_t>(u);
    }
    case Kind::Double: {
      const double d = std::get<double>(v_);
      if (std::isnan(d)) return 0;
      if (d >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
      if (d <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
      return static_cast<std::int64_t>(d);
    }
    default:
      return 0;
  }
}

std::uint64_t Value::AsUint() const noexcept {
  switch (kind()) {
    case Kind::Int: {
      const std::int64_t i = std::get<std::int64_t>(v_);
      return i < 0 ? 0 : static_cast<std::uint64_t>(i);
    }
    case Kind::Uint:
      return std::get<std::uint64_t>(v_);
    case Kind::Double: {
      const double d = std::get<double>(v_);
      if (!(d > 0)) return 0;
      if (d >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
      return static_cast<std::uint64_t>(d);
    }
    default:
      return 0;
  }
}

double Value::AsDouble() const noexcept {
  switch (kind()) {
    case Kind::Int:
      return static_cast<double>(std::get<std::int64_t>(v_));
    case Kind::Uint:
      return static_cast<double>(std::get<std::uint64_t>(v_));
    case Kind::Double:
      return std::get<double>(v_);
    default:
      return 0;
  }
}

const std::string& Value::AsString() const noexcept {
  static const std::string empty;
  const std::string* s = std::get_if<std::string>(&v_);
  return s ? *s : empty;
}

const Array& Value::AsArray() const noexcept {
  static const Array empty;
  const Array* a = std::get_if<Array>(&v_);
  return a ? *a : empty;
}

const Object& Value::AsObject() const noexcept {
  static const Object empty;
  const Object* o = std::get_if<Object>(&v_);
  return o ? *o : empty;
}

Array& Value::AsArray() {
  if (!IsArray()) v_ = Array();
  return std::get<Array>(v_);
}

Object& Value::AsObject() {
  if (!IsObject()) v_ = Object();
  return std::get<Object>(v_);
}

std::string& Value::AsString() {
  if (!IsString()) v_ = std::string();
  return std::get<std::string>(v_);
}

const Value* Value::Find(std::string_view key) const noexcept {
  const Object* o = std::get_if<Object>(&v_);
  return o ? o->Find(key) : nullptr;
}

Value* Value::Find(std::string_view key) noexcept {
  Object* o = std::get_if<Object>(&v_);
  return o ? o->Find(key) : nullptr;
}

const Value& Value::operator[](std::string_view key) const noexcept {
  const Value* v = Find(key);
  return v ? *v : NullValue();
}

Value& Value::operator[](std::string_view key) { return AsObject()[key]; }

std::size_t Value::size() const noexcept {
  if (const Array* a = std::get_if<Array>(&v_)) return a->size();
  if (const Object* o = std::get_if<Object>(&v_)) return o->size();
  return 0;
}

namespace {

bool NumbersEqual(const Value& a, const Value& b) {
  if (a.kind() == Kind::Double || b.kind() == Kind::Double) {
    if (a.kind() == b.kind()) return a.AsDouble() == b.AsDouble();
    // An integer equals a float only when the float is exactly that integer.
    const Value& d = a.kind() == Kind::Double ? a : b;
    const Value& i = a.kind() == Kind::Double ? b : a;
    const double x = d.AsDouble();
    if (x != std::floor(x)) return false;
    if (i.kind() == Kind::Int) {
      return x >= -9223372036854775808.0 && x < 9223372036854775808.0 &&
             static_cast<std::int64_t>(x) == i.AsInt();
    }
    return x >= 0 && x < 18446744073709551616.0 && static_cast<std::uint64_t>(x) == i.AsUint();
  }
  if (a.kind() == Kind::Int && b.kind() == Kind::Int) return a.AsInt() == b.AsInt();
  if (a.kind() == Kind::Uint && b.kind() == Kind::Uint) return a.AsUint() == b.AsUint();
  const Value& s = a.kind() == Kind::Int ? a : b;
  const Value& u = a.kind() == Kind::Int ? b : a;
  return s.AsInt() >= 0 && static_cast<std::uint64_t>(s.AsInt()) == u.AsUint();
}

}  // namespace

bool operator==(const Value& a, const Value& b) noexcept {
  if (a.IsNumber() && b.IsNumber()) return NumbersEqual(a, b);
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Kind::Null:
      return true;
    case Kind::Bool:
      return a.AsBool() == b.AsBool();
    case Kind::String:
      return a.AsString() == b.AsString();
    case Kind::Array:
      return a.AsArray() == b.AsArray();
    case Kind::Object:
      return a.AsObject() == b.AsObject();
    default:
      return false;
  }
}

}  // namespace zel::json

namespace zel {

void Formatter<json::Value>::Append(std::string& out, const json::Value& v,
                                    const FormatSpec& spec) {
  using json::Kind;
  const bool sharp_v = spec.verb == 'v' && spec.sharp;
  switch (v.kind()) {
    case Kind::Null:
      if (sharp_v) {
        out += "interface {}(nil)";
      } else {
        format_detail::AppendNil(out, spec);
      }
      return;
    case Kind::Bool:
      format_detail::AppendBool(out, v.AsBool(), spec);
      return;
    case Kind::Int:
      format_detail::AppendSigned(out, v.AsInt(), spec, "int");
      return;
    case Kind::Uint:
      format_detail::AppendUnsigned(out, v.AsUint(), spec, "uint64");
      return;
    case Kind::Double:
      format_detail::AppendFloat(out, v.AsDouble(), spec, 64);
      return;
    case Kind::String:
      format_detail::AppendText(out, v.AsString(), spec);
      return;
    case Kind::Array: {
      const json::Array& a = v.AsArray();
      format_detail::AppendSequence(out, a.begin(), a.end(), false,
                                    [] { return std::string("[]interface {}"); }, spec);
      return;
    }
    case Kind::Object: {
      std::vector<const json::Member*> sorted;
      for (const json::Member& m : v.AsObject()) sorted.push_back(&m);
      std::stable_sort(sorted.begin(), sorted.end(),
                       [](const json::Member* a, const json::Member* b) { return a->key < b->key; });
      const FormatSpec inner = format_detail::Inner(spec);
      out += sharp_v ? "map[string]interface {}{" : "map[";
      bool first = true;
      for (const json::Member* m : sorted) {
        if (!first) out += sharp_v ? ", " : " ";
        first = false;
        format_detail::AppendText(out, m->key, inner);
        out += ':';
        Append(out, m->value, inner);
      }
      out += sharp_v ? '}' : ']';
      return;
    }
  }
}

}  // namespace zel
