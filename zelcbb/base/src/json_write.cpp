// JSON writing, the decoder's error texts and the record plans.
#include <charconv>
#include <cmath>

#include "utf8.h"
#include "zel/base64.h"
#include "zel/json.h"

namespace zel::json {

void AppendQuoted(std::string& out, std::string_view s) {
  static const char* hex = "0123456789abcdef";
  out += '"';
  std::size_t start = 0;
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      if (b >= 0x20 && b != '"' && b != '\\' && b != '<' && b != '>' && b != '&') {
        ++i;
        continue;
      }
      out.append(s.substr(start, i - start));
      switch (b) {
        case '\\':
        case '"':
          out += '\\';
          out += static_cast<char>(b);
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        default:
          // Other control characters and <, >, & as \u00XX.
          out += "\\u00";
          out += hex[b >> 4];
          out += hex[b & 0xF];
      }
      start = ++i;
      continue;
    }
    char32_t r;
    const int w = utf8::Decode(s, i, r);
    if (r == utf8::kRuneError && w == 1) {
      out.append(s.substr(start, i - start));
      out += "\\ufffd";
      start = ++i;
      continue;
    }
    if (r == 0x2028 || r == 0x2029) {
      out.append(s.substr(start, i - start));
      out += r == 0x2028 ? "\\u2028" : "\\u2029";
      i += w;
      start = i;
      continue;
    }
    i += w;
  }
  out.append(s.substr(start));
  out += '"';
}

void Writer::Null() {
  Separate();
  out_ += "null";
}

void Writer::Bool(bool v) {
  Separate();
  out_ += v ? "true" : "false";
}

void Writer::Int(std::int64_t v) {
  Separate();
  char buf[24];
  out_.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

void Writer::Uint(std::uint64_t v) {
  Separate();
  char buf[24];
  out_.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

namespace {

// The shortest text that reads back, in plain form between 1e-6 and 1e21 and
// in exponent form outside (e-07 shortened to e-7).
template <class F>
void AppendJsonFloat(std::string& out, F v) {
  char buf[64];
  const F a = std::fabs(v);
  const bool exp = a != 0 && (a < static_cast<F>(1e-6) || a >= static_cast<F>(1e21));
  const auto r = std::to_chars(buf, buf + sizeof buf, v,
                               exp ? std::chars_format::scientific : std::chars_format::fixed);
  std::size_t n = static_cast<std::size_t>(r.ptr - buf);
  if (exp && n >= 4 && buf[n - 4] == 'e' && buf[n - 3] == '-' && buf[n - 2] == '0') {
    buf[n - 2] = buf[n - 1];
    --n;
  }
  out.append(buf, n);
}

std::string NonFinite(double v) {
  return std::isnan(v) ? "NaN" : v > 0 ? "+Inf" : "-Inf";
}

}  // namespace

void Writer::Double(double v) { WriteFloat(v); }

void Writer::Float(float v) { WriteFloat(v); }

template <class F>
void Writer::WriteFloat(F v) {
  Separate();
  if (!std::isfinite(v)) {
    SetError(Error("json: unsupported value: " + NonFinite(v)));
    out_ += "null";
    return;
  }
  AppendJsonFloat(out_, v);
}

void Writer::String(std::string_view v) {
  Separate();
  AppendQuoted(out_, v);
}

void Writer::Base64(std::span<const std::uint8_t> v) {
  Separate();
  out_ += '"';
  out_ += Base64Encode(v);
  out_ += '"';
}

void Writer::BeginObject() {
  Separate();
  out_ += '{';
  comma_ = false;
}

void Writer::Key(std::string_view key) {
  Separate();
  AppendQuoted(out_, key);
  out_ += ':';
  comma_ = false;
}

void Writer::QuotedKey(std::string_view quoted) {
  Separate();
  out_ += quoted;
  comma_ = false;
}

void Writer::EndObject() {
  out_ += '}';
  comma_ = true;
}

void Writer::BeginArray() {
  Separate();
  out_ += '[';
  comma_ = false;
}

void Writer::EndArray() {
  out_ += ']';
  comma_ = true;
}

void Writer::Raw(std::string_view json) {
  Separate();
  out_ += json;
}

void Writer::WriteValue(const Value& v) {
  switch (v.kind()) {
    case Kind::Null:
      Null();
      return;
    case Kind::Bool:
      Bool(v.AsBool());
      return;
    case Kind::Int:
      Int(v.AsInt());
      return;
    case Kind::Uint:
      Uint(v.AsUint());
      return;
    case Kind::Double:
      Double(v.AsDouble());
      return;
    case Kind::String:
      String(v.AsString());
      return;
    case Kind::Array:
      BeginArray();
      for (const Value& e : v.AsArray()) WriteValue(e);
      EndArray();
      return;
    case Kind::Object:
      BeginObject();
      for (const Member& m : v.AsObject()) {
        Key(m.key);
        WriteValue(m.value);
      }
      EndObject();
      return;
  }
}

void Decoder::TypeError(std::string_view what, const std::string& type) {
  if (error_) return;
  std::string t = "json: cannot unmarshal ";
  t += what;
  if (struct_name_ && !fields_.empty()) {
    t += " into Go struct field ";
    t += struct_name_();
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      t += '.';
      t += fields_[i];
    }
  } else {
    t += " into Go value";
  }
  t += " of type ";
  t += type;
  error_ = Error(std::move(t));
}

void Decoder::Mismatch(const Value& got, const std::string& type) {
  switch (got.kind()) {
    case Kind::Null:
      return;
    case Kind::Bool:
      TypeError("bool", type);
      return;
    case Kind::Int:
    case Kind::Uint:
    case Kind::Double:
      TypeError("number", type);
      return;
    case Kind::String:
      TypeError("string", type);
      return;
    case Kind::Array:
      TypeError("array", type);
      return;
    case Kind::Object:
      TypeError("object", type);
      return;
  }
}

std::string NumberText(const Value& v) {
  switch (v.kind()) {
    case Kind::Int:
      return std::to_string(v.AsInt());
    case Kind::Uint:
      return std::to_string(v.AsUint());
    default:
      return Format("%v", v.AsDouble());
  }
}

Value Normalized(const Value& v) {
  switch (v.kind()) {
    case Kind::Array: {
      Array a;
      a.reserve(v.size());
      for (const Value& e : v.AsArray()) a.push_back(Normalized(e));
      return a;
    }
    case Kind::Object: {
      Object o;
      o.reserve(v.size());
      for (const Member& m : v.AsObject()) o.Append(m.key, Normalized(m.value));
      o.SortKeys();
      return o;
    }
    default:
      return v;
  }
}

Result<std::string> Base64DecodeForJson(std::string_view text) { return Base64Decode(text); }

namespace record_plan {

namespace {

bool EqualFoldAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

}  // namespace

const PlanField* Plan::Find(std::string_view key) const {
  for (const PlanField& f : fields) {
    if (f.key == key) return &f;
  }
  for (const PlanField& f : fields) {
    if (EqualFoldAscii(f.key, key)) return &f;
  }
  return nullptr;
}

void Resolve(std::vector<PlanField>& fields) {
  std::vector<bool> keep(fields.size(), true);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    int min_depth = fields[i].depth;
    for (const PlanField& g : fields) {
      if (g.key == fields[i].key) min_depth = std::min(min_depth, g.depth);
    }
    if (fields[i].depth > min_depth) {
      keep[i] = false;
      continue;
    }
    // Several at the shallowest depth: the one tagged field wins, if there
    // is exactly one; otherwise none is kept.
    int at_min = 0;
    int tagged = 0;
    for (const PlanField& g : fields) {
      if (g.key == fields[i].key && g.depth == min_depth) {
        ++at_min;
        if (g.tagged) ++tagged;
      }
    }
    if (at_min > 1 && !(tagged == 1 && fields[i].tagged)) keep[i] = false;
  }
  std::vector<PlanField> kept;
  kept.reserve(fields.size());
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (keep[i]) kept.push_back(std::move(fields[i]));
  }
  fields = std::move(kept);
}

std::string QuotedKey(std::string_view key) {
  std::string q;
  AppendQuoted(q, key);
  q += ':';
  return q;
}

}  // namespace record_plan
}  // namespace zel::json
