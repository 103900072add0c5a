// JSON reading: a syntax check that gives the system's error texts, then
// Boost.JSON's parser building a zel::json::Value.
#include <boost/json/basic_parser_impl.hpp>
#include <charconv>
#include <cmath>
#include <vector>

#include "quote.h"
#include "utf8.h"
#include "zel/json.h"

namespace zel::json {
namespace {

constexpr std::size_t kMaxDepth = 1000;

// ---- syntax check -------------------------------------------------------------
//
// A byte-at-a-time state machine over the whole input. Its error texts are the
// ones clients of the system see: "invalid character 'x' looking for beginning
// of value", "unexpected end of JSON input", ...

class Scanner {
 public:
  Error Check(std::string_view data) {
    step_ = &BeginValue;
    for (unsigned char c : data) {
      step_(*this, c);
      if (err_) return err_;
    }
    // End of input.
    if (!end_top_) step_(*this, ' ');
    if (err_) return err_;
    if (!end_top_) return Error("unexpected end of JSON input");
    return Error();
  }

 private:
  using Step = void (*)(Scanner&, unsigned char);
  enum Parse : unsigned char { ObjectKey, ObjectValue, ArrayValue };

  static bool IsSpace(unsigned char c) { return c <= ' ' && (c == ' ' || c == '\t' || c == '\r' || c == '\n'); }
  static bool IsHex(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  }

  // The byte as the rune of the same number, quoted.
  static std::string QuoteChar(unsigned char c) {
    if (c == '\'') return "'\\''";
    if (c == '"') return "'\"'";
    std::string rune;
    utf8::Append(rune, c);
    std::string q;
    format_detail::Quote(q, rune, '\'', false);
    return q;
  }

  void Fail(unsigned char c, std::string_view context) {
    step_ = &Failed;
    err_ = Error("invalid character " + QuoteChar(c) + " " + std::string(context));
  }

  bool Push(Parse p) {
    stack_.push_back(p);
    if (stack_.size() > kMaxDepth) {
      step_ = &Failed;
      err_ = Error("exceeded max depth");
      return false;
    }
    return true;
  }

  void Pop() {
    stack_.pop_back();
    if (stack_.empty()) {
      step_ = &EndTop;
      end_top_ = true;
    } else {
      step_ = &EndValue;
    }
  }

  static void Failed(Scanner&, unsigned char) {}

  static void BeginValueOrEmpty(Scanner& s, unsigned char c) {
    if (IsSpace(c)) return;
    if (c == ']') return EndValue(s, c);
    BeginValue(s, c);
  }

  static void BeginValue(Scanner& s, unsigned char c) {
    if (IsSpace(c)) return;
    switch (c) {
      case '{':
        s.step_ = &BeginStringOrEmpty;
        s.Push(ObjectKey);
        return;
      case '[':
        s.step_ = &BeginValueOrEmpty;
        s.Push(ArrayValue);
        return;
      case '"':
        s.step_ = &InString;
        return;
      case '-':
        s.step_ = &Neg;
        return;
      case '0':
        s.step_ = &Zero;
        return;
      case 't':
        s.Literal("rue", "true");
        return;
      case 'f':
        s.Literal("alse", "false");
        return;
      case 'n':
        s.Literal("ull", "null");
        return;
      default:
        if (c >= '1' && c <= '9') {
          s.step_ = &One;
          return;
        }
        s.Fail(c, "looking for beginning of value");
    }
  }

  static void BeginStringOrEmpty(Scanner& s, unsigned char c) {
    if (IsSpace(c)) return;
    if (c == '}') {
      s.stack_.back() = ObjectValue;
      return EndValue(s, c);
    }
    BeginString(s, c);
  }

  static void BeginString(Scanner& s, unsigned char c) {
    if (IsSpace(c)) return;
    if (c == '"') {
      s.step_ = &InString;
      return;
    }
    s.Fail(c, "looking for beginning of object key string");
  }

  static void EndValue(Scanner& s, unsigned char c) {
    if (s.stack_.empty()) {
      s.step_ = &EndTop;
      s.end_top_ = true;
      return EndTop(s, c);
    }
    if (IsSpace(c)) {
      s.step_ = &EndValue;
      return;
    }
    switch (s.stack_.back()) {
      case ObjectKey:
        if (c == ':') {
          s.stack_.back() = ObjectValue;
          s.step_ = &BeginValue;
          return;
        }
        return s.Fail(c, "after object key");
      case ObjectValue:
        if (c == ',') {
          s.stack_.back() = ObjectKey;
          s.step_ = &BeginString;
          return;
        }
        if (c == '}') return s.Pop();
        return s.Fail(c, "after object key:value pair");
      case ArrayValue:
        if (c == ',') {
          s.step_ = &BeginValue;
          return;
        }
        if (c == ']') return s.Pop();
        return s.Fail(c, "after array element");
    }
  }

  static void EndTop(Scanner& s, unsigned char c) {
    if (!IsSpace(c)) s.Fail(c, "after top-level value");
  }

  static void InString(Scanner& s, unsigned char c) {
    if (c == '"') {
      s.step_ = &EndValue;
    } else if (c == '\\') {
      s.step_ = &InStringEsc;
    } else if (c < 0x20) {
      s.Fail(c, "in string literal");
    }
  }

  static void InStringEsc(Scanner& s, unsigned char c) {
    switch (c) {
      case 'b': case 'f': case 'n': case 'r': case 't': case '\\': case '/': case '"':
        s.step_ = &InString;
        return;
      case 'u':
        s.hex_left_ = 4;
        s.step_ = &InStringEscU;
        return;
      default:
        s.Fail(c, "in string escape code");
    }
  }

  static void InStringEscU(Scanner& s, unsigned char c) {
    if (!IsHex(c)) return s.Fail(c, "in \\u hexadecimal character escape");
    if (--s.hex_left_ == 0) s.step_ = &InString;
  }

  static void Neg(Scanner& s, unsigned char c) {
    if (c == '0') {
      s.step_ = &Zero;
    } else if (c >= '1' && c <= '9') {
      s.step_ = &One;
    } else {
      s.Fail(c, "in numeric literal");
    }
  }

  static void One(Scanner& s, unsigned char c) {
    if (c >= '0' && c <= '9') return;
    Zero(s, c);
  }

  static void Zero(Scanner& s, unsigned char c) {
    if (c == '.') {
      s.step_ = &Dot;
    } else if (c == 'e' || c == 'E') {
      s.step_ = &Exp;
    } else {
      EndValue(s, c);
    }
  }

  static void Dot(Scanner& s, unsigned char c) {
    if (c >= '0' && c <= '9') {
      s.step_ = &DotDigits;
    } else {
      s.Fail(c, "after decimal point in numeric literal");
    }
  }

  static void DotDigits(Scanner& s, unsigned char c) {
    if (c >= '0' && c <= '9') return;
    if (c == 'e' || c == 'E') {
      s.step_ = &Exp;
      return;
    }
    EndValue(s, c);
  }

  static void Exp(Scanner& s, unsigned char c) {
    if (c == '+' || c == '-') {
      s.step_ = &ExpSign;
      return;
    }
    ExpSign(s, c);
  }

  static void ExpSign(Scanner& s, unsigned char c) {
    if (c >= '0' && c <= '9') {
      s.step_ = &ExpDigits;
    } else {
      s.Fail(c, "in exponent of numeric literal");
    }
  }

  static void ExpDigits(Scanner& s, unsigned char c) {
    if (c >= '0' && c <= '9') return;
    EndValue(s, c);
  }

  void Literal(std::string_view rest, std::string_view word) {
    literal_rest_ = rest;
    literal_word_ = word;
    step_ = &InLiteral;
  }

  static void InLiteral(Scanner& s, unsigned char c) {
    if (c == static_cast<unsigned char>(s.literal_rest_.front())) {
      s.literal_rest_.remove_prefix(1);
      if (s.literal_rest_.empty()) s.step_ = &EndValue;
      return;
    }
    s.Fail(c, "in literal " + std::string(s.literal_word_) + " (expecting '" +
                  std::string(1, s.literal_rest_.front()) + "')");
  }

  Step step_ = &BeginValue;
  std::vector<Parse> stack_;
  Error err_;
  bool end_top_ = false;
  int hex_left_ = 0;
  std::string_view literal_rest_;
  std::string_view literal_word_;
};

// ---- building -------------------------------------------------------------------

class Builder {
 public:
  static constexpr std::size_t max_object_size = std::size_t(-1);
  static constexpr std::size_t max_array_size = std::size_t(-1);
  static constexpr std::size_t max_key_size = std::size_t(-1);
  static constexpr std::size_t max_string_size = std::size_t(-1);

  Value root;
  std::string out_of_range;  // the error text for a number out of range

  bool on_document_begin(boost::json::error_code&) { return true; }
  bool on_document_end(boost::json::error_code&) { return true; }
  bool on_array_begin(boost::json::error_code&) {
    open_.emplace_back(Array());
    return true;
  }
  bool on_array_end(std::size_t, boost::json::error_code&) { return Close(); }
  bool on_object_begin(boost::json::error_code&) {
    open_.emplace_back(Object());
    return true;
  }
  bool on_object_end(std::size_t, boost::json::error_code&) { return Close(); }
  bool on_string_part(boost::json::string_view s, std::size_t, boost::json::error_code&) {
    text_.append(s.data(), s.size());
    return true;
  }
  bool on_string(boost::json::string_view s, std::size_t, boost::json::error_code&) {
    text_.append(s.data(), s.size());
    Add(Value(TakeText()));
    return true;
  }
  bool on_key_part(boost::json::string_view s, std::size_t, boost::json::error_code&) {
    text_.append(s.data(), s.size());
    return true;
  }
  bool on_key(boost::json::string_view s, std::size_t, boost::json::error_code&) {
    text_.append(s.data(), s.size());
    keys_.push_back(TakeText());
    return true;
  }
  bool on_number_part(boost::json::string_view s, boost::json::error_code&) {
    number_.append(s.data(), s.size());
    return true;
  }
  bool on_int64(std::int64_t i, boost::json::string_view s, boost::json::error_code&) {
    number_.clear();
    // "-0" is the float -0, as the system reads it.
    if (i == 0 && !s.empty() && s[0] == '-') {
      Add(Value(-0.0));
    } else {
      Add(Value(i));
    }
    return true;
  }
  bool on_uint64(std::uint64_t u, boost::json::string_view, boost::json::error_code&) {
    number_.clear();
    Add(Value(u));
    return true;
  }
  bool on_double(double d, boost::json::string_view s, boost::json::error_code& ec) {
    number_.append(s.data(), s.size());
    // Boost.JSON's conversion may be off by one unit in the last place for
    // long numbers; the standard library's is exact.
    double exact = 0;
    const auto r = std::from_chars(number_.data(), number_.data() + number_.size(), exact);
    if (r.ec == std::errc() && r.ptr == number_.data() + number_.size()) d = exact;
    if (!std::isfinite(d)) {
      // A number no float holds (1e400) cannot be read.
      out_of_range = "json: cannot unmarshal number " + number_ + " into Go value of type float64";
      ec = boost::json::error::exponent_overflow;
      return false;
    }
    number_.clear();
    Add(Value(d));
    return true;
  }
  bool on_bool(bool b, boost::json::error_code&) {
    Add(Value(b));
    return true;
  }
  bool on_null(boost::json::error_code&) {
    Add(Value());
    return true;
  }
  bool on_comment_part(boost::json::string_view, boost::json::error_code&) { return true; }
  bool on_comment(boost::json::string_view, boost::json::error_code&) { return true; }

 private:
  std::string TakeText() {
    std::string s = utf8::Valid(text_) ? std::move(text_) : utf8::Sanitize(text_);
    text_.clear();
    return s;
  }
  void Add(Value v) {
    if (open_.empty()) {
      root = std::move(v);
    } else if (open_.back().IsArray()) {
      open_.back().AsArray().push_back(std::move(v));
    } else {
      open_.back().AsObject().Append(std::move(keys_.back()), std::move(v));
      keys_.pop_back();
    }
  }
  bool Close() {
    Value v = std::move(open_.back());
    open_.pop_back();
    Add(std::move(v));
    return true;
  }

  std::vector<Value> open_;
  std::vector<std::string> keys_;
  std::string text_;
  std::string number_;
};

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

unsigned HexValue(std::string_view h) {
  unsigned v = 0;
  for (char c : h) {
    v <<= 4;
    v |= static_cast<unsigned>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
  }
  return v;
}

// Rewrites \u escapes of unpaired surrogates as \ufffd (the system reads them
// as U+FFFD; Boost.JSON refuses them). The input has passed the syntax check.
std::string FixLoneSurrogates(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  bool in_string = false;
  for (std::size_t i = 0; i < in.size(); ++i) {
    const char c = in[i];
    if (!in_string) {
      if (c == '"') in_string = true;
      out += c;
      continue;
    }
    if (c == '"') {
      in_string = false;
      out += c;
      continue;
    }
    if (c != '\\') {
      out += c;
      continue;
    }
    if (in[i + 1] != 'u') {
      out += c;
      out += in[++i];
      continue;
    }
    const unsigned u = HexValue(in.substr(i + 2, 4));
    if (u >= 0xD800 && u <= 0xDBFF && i + 11 < in.size() && in[i + 6] == '\\' &&
        in[i + 7] == 'u' && IsHexDigit(in[i + 8])) {
      const unsigned lo = HexValue(in.substr(i + 8, 4));
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        out.append(in.substr(i, 12));
        i += 11;
        continue;
      }
    }
    if (u >= 0xD800 && u <= 0xDFFF) {
      out += "\\ufffd";
    } else {
      out.append(in.substr(i, 6));
    }
    i += 5;
  }
  return out;
}

Result<Value> Build(std::string_view text, bool retry) {
  boost::json::parse_options opts;
  opts.max_depth = kMaxDepth;
  opts.allow_invalid_utf8 = true;
  boost::json::basic_parser<Builder> p(opts);
  boost::json::error_code ec;
  p.write_some(false, text.data(), text.size(), ec);
  if (!ec) return std::move(p.handler().root);
  if (ec == boost::json::error::too_deep) return Error("exceeded max depth");
  // The text passed the syntax check, so what Boost.JSON refuses here is an
  // unpaired surrogate escape (reported under several codes).
  if (retry && text.find("\\u") != std::string_view::npos) {
    return Build(FixLoneSurrogates(text), false);
  }
  if (!p.handler().out_of_range.empty()) return Error(p.handler().out_of_range);
  if (ec == boost::json::error::exponent_overflow) {
    return Error("json: cannot unmarshal number into Go value of type float64");
  }
  return Error("invalid JSON input: " + ec.message());
}

}  // namespace

Result<Value> Parse(std::string_view text) {
  Scanner scanner;
  if (Error e = scanner.Check(text)) return e;
  return Build(text, true);
}

}  // namespace zel::json
