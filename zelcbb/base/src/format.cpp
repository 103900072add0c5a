#include "zel/format.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "quote.h"
#include "utf8.h"

namespace zel {
namespace type_name_detail {

std::string GoStyleName(std::string_view qualified) {
  // Split at "::" outside template brackets; keep the last two parts.
  const std::size_t bracket = qualified.find('<');
  const std::string_view head = qualified.substr(0, bracket);
  const std::string_view tail =
      bracket == std::string_view::npos ? std::string_view() : qualified.substr(bracket);
  std::string_view last = head;
  std::string_view before;
  for (std::size_t pos = head.rfind("::"); pos != std::string_view::npos;) {
    last = head.substr(pos + 2);
    std::string_view rest = head.substr(0, pos);
    while (true) {
      const std::size_t p = rest.rfind("::");
      before = p == std::string_view::npos ? rest : rest.substr(p + 2);
      if (before.empty() || before.front() != '(' || p == std::string_view::npos) break;
      rest = rest.substr(0, p);  // skip "(anonymous namespace)"
    }
    break;
  }
  std::string out;
  if (!before.empty() && before.front() != '(') {
    out.append(before);
    out += '.';
  }
  out.append(last);
  out.append(tail);
  return out;
}

}  // namespace type_name_detail

namespace format_detail {
namespace {

// How the padding of a width may use zeros: never, plainly on the left
// (texts), or after a sign (numbers).
enum class Zeros { kNo, kPlain, kAfterSign };

// Pads to the width counted in runes, as Go does.
void Pad(std::string& out, std::string_view body, const FormatSpec& spec, Zeros zeros) {
  const int len = static_cast<int>(utf8::RuneCount(body));
  const int fill = spec.width > len ? spec.width - len : 0;
  if (fill == 0) {
    out.append(body);
  } else if (spec.minus) {
    out.append(body);
    out.append(fill, ' ');
  } else if (spec.zero && zeros != Zeros::kNo) {
    const bool has_sign =
        zeros == Zeros::kAfterSign && !body.empty() && (body[0] == '-' || body[0] == '+' || body[0] == ' ');
    const std::size_t sign = has_sign ? 1 : 0;
    out.append(body.substr(0, sign));
    out.append(fill, '0');
    out.append(body.substr(sign));
  } else {
    out.append(fill, ' ');
    out.append(body);
  }
}

std::string Digits(unsigned long long v, int base, bool upper) {
  char buf[72];
  auto r = std::to_chars(buf, buf + sizeof buf, v, base);
  std::string s(buf, r.ptr);
  if (upper) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return s;
}

}  // namespace

// strconv.Quote / QuoteRune rules; ascii_only escapes every non-ASCII rune.
void Quote(std::string& q, std::string_view v, char quote, bool ascii_only) {
  static const char* hex = "0123456789abcdef";
  q += quote;
  for (std::size_t i = 0; i < v.size();) {
    char32_t r;
    const int w = utf8::Decode(v, i, r);
    if (r == utf8::kRuneError && w == 1) {
      const unsigned char b = static_cast<unsigned char>(v[i]);
      q += "\\x";
      q += hex[b >> 4];
      q += hex[b & 0xF];
      i += w;
      continue;
    }
    i += w;
    if (r == static_cast<char32_t>(quote) || r == '\\') {
      q += '\\';
      q += static_cast<char>(r);
      continue;
    }
    if (r >= 0x20 && r < 0x7F) {
      q += static_cast<char>(r);
      continue;
    }
    const bool printable = r > 0xA0 && r != 0xAD && r != 0x2028 && r != 0x2029 && r != 0xFEFF &&
                           !(r >= 0xFFF9 && r <= 0xFFFB);
    if (printable && !ascii_only) {
      utf8::Append(q, r);
      continue;
    }
    switch (r) {
      case '\a': q += "\\a"; break;
      case '\b': q += "\\b"; break;
      case '\f': q += "\\f"; break;
      case '\n': q += "\\n"; break;
      case '\r': q += "\\r"; break;
      case '\t': q += "\\t"; break;
      case '\v': q += "\\v"; break;
      default:
        if (r < 0x20 || r == 0x7F) {
          q += "\\x";
          q += hex[r >> 4];
          q += hex[r & 0xF];
        } else if (r < 0x10000) {
          q += "\\u";
          for (int s = 12; s >= 0; s -= 4) q += hex[(r >> s) & 0xF];
        } else {
          q += "\\U";
          for (int s = 28; s >= 0; s -= 4) q += hex[(r >> s) & 0xF];
        }
    }
  }
  q += quote;
}

namespace {

void AppendInteger(std::string& out, bool negative, unsigned long long mag, const FormatSpec& spec,
                   std::string_view type, bool is_unsigned) {
  int base = 10;
  bool upper = false;
  std::string prefix;
  switch (spec.verb) {
    case 'v':
      if (spec.sharp && is_unsigned) {
        base = 16;
        prefix = "0x";
      }
      break;
    case 'd':
      break;
    case 'x':
      base = 16;
      if (spec.sharp) prefix = "0x";
      break;
    case 'X':
      base = 16;
      upper = true;
      if (spec.sharp) prefix = "0X";
      break;
    case 'o':
      base = 8;
      if (spec.sharp) prefix = "0";
      break;
    case 'O':
      base = 8;
      prefix = "0o";
      break;
    case 'b':
      base = 2;
      break;
    case 'c':
    case 'q':
    case 'U': {
      const char32_t c = (negative || mag > 0x10FFFF) ? utf8::kRuneError : static_cast<char32_t>(mag);
      std::string s;
      if (spec.verb == 'c') {
        utf8::Append(s, c);
      } else if (spec.verb == 'q') {
        std::string one;
        utf8::Append(one, c);
        Quote(s, one, '\'', spec.plus);
      } else {
        std::string h = Digits(negative ? 0 : mag, 16, true);
        if (h.size() < 4) h.insert(0, 4 - h.size(), '0');
        s = "U+" + h;
        if (spec.sharp) {
          s += " '";
          utf8::Append(s, c);
          s += '\'';
        }
      }
      Pad(out, s, spec, Zeros::kNo);
      return;
    }
    default:
      AppendBadVerb(out, spec, type, (negative ? "-" : "") + Digits(mag, 10, false));
      return;
  }
  std::string digits = Digits(mag, base, upper);
  if (spec.precision == 0 && mag == 0) digits.clear();
  if (spec.precision > 0 && static_cast<int>(digits.size()) < spec.precision) {
    digits.insert(0, spec.precision - digits.size(), '0');
  }
  std::string body;
  const bool plus = spec.plus && spec.verb != 'v';
  if (negative) {
    body += '-';
  } else if (plus) {
    body += '+';
  } else if (spec.space && spec.verb != 'v') {
    body += ' ';
  }
  body += prefix;
  body += digits;
  Pad(out, body, spec, spec.precision < 0 ? Zeros::kAfterSign : Zeros::kNo);
}

// Go's strconv.FormatFloat(v, 'g', -1, bits) for a finite, non-negative v.
std::string ShortestG(double v, int bits) {
  char buf[64];
  std::to_chars_result r = bits == 32
                               ? std::to_chars(buf, buf + sizeof buf, static_cast<float>(v),
                                               std::chars_format::scientific)
                               : std::to_chars(buf, buf + sizeof buf, v,
                                               std::chars_format::scientific);
  std::string_view sci(buf, r.ptr - buf);
  const std::size_t e = sci.find('e');
  int exp = 0;
  std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exp);
  if (exp < -4 || exp >= 6) return std::string(sci);
  r = bits == 32 ? std::to_chars(buf, buf + sizeof buf, static_cast<float>(v),
                                 std::chars_format::fixed)
                 : std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

}  // namespace

void AppendBadVerb(std::string& out, const FormatSpec& spec, std::string_view type,
                   std::string_view value) {
  out += "%!";
  out += spec.verb;
  out += '(';
  out += type;
  out += '=';
  out += value;
  out += ')';
}

void AppendNil(std::string& out, const FormatSpec& spec) {
  if (spec.verb == 'v' || spec.verb == 's') {
    Pad(out, "<nil>", spec, Zeros::kNo);
  } else {
    out += "%!";
    out += spec.verb;
    out += "(<nil>)";
  }
}

void AppendSigned(std::string& out, long long v, const FormatSpec& spec, std::string_view type) {
  const bool neg = v < 0;
  const unsigned long long mag =
      neg ? static_cast<unsigned long long>(-(v + 1)) + 1 : static_cast<unsigned long long>(v);
  AppendInteger(out, neg, mag, spec, type, false);
}

void AppendUnsigned(std::string& out, unsigned long long v, const FormatSpec& spec,
                    std::string_view type) {
  AppendInteger(out, false, v, spec, type, true);
}

void AppendFloat(std::string& out, double v, const FormatSpec& spec, int bits) {
  const std::string_view type = bits == 32 ? "float32" : "float64";
  char verb = spec.verb;
  if (verb == 'v') verb = 'g';
  if (verb != 'g' && verb != 'G' && verb != 'e' && verb != 'E' && verb != 'f' && verb != 'F') {
    FormatSpec plain;
    std::string text;
    AppendFloat(text, v, plain, bits);
    AppendBadVerb(out, spec, type, text);
    return;
  }
  const bool neg = std::signbit(v);
  const double a = std::fabs(v);
  // '+' with %v only asks for field names; it never adds a sign.
  const bool plus = spec.plus && spec.verb != 'v';
  const bool space = spec.space && spec.verb != 'v';
  std::string num;
  if (std::isnan(v)) {
    num = plus ? "+NaN" : space ? " NaN" : "NaN";
    FormatSpec s = spec;
    s.zero = false;
    Pad(out, num, s, Zeros::kNo);
    return;
  }
  if (std::isinf(v)) {
    num = neg ? "-Inf" : (space && !plus) ? " Inf" : "+Inf";
    FormatSpec s = spec;
    s.zero = false;
    Pad(out, num, s, Zeros::kNo);
    return;
  }
  if ((verb == 'g' || verb == 'G') && spec.precision < 0) {
    num = ShortestG(a, bits);
    if (verb == 'G') {
      for (char& c : num) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
  } else {
    char fmt[8] = {'%', '.', '*', verb == 'F' ? 'f' : verb, 0};
    int prec = spec.precision < 0 ? 6 : spec.precision;
    if (prec > 300) prec = 300;
    char buf[700];
    const int n = std::snprintf(buf, sizeof buf, fmt, prec, a);
    num.assign(buf, n > 0 ? static_cast<std::size_t>(std::min<int>(n, sizeof buf - 1)) : 0);
  }
  std::string body;
  if (neg) {
    body += '-';
  } else if (plus) {
    body += '+';
  } else if (space) {
    body += ' ';
  }
  body += num;
  Pad(out, body, spec, Zeros::kAfterSign);
}

void AppendText(std::string& out, std::string_view v, const FormatSpec& spec) {
  std::string_view s = v;
  if (spec.precision >= 0) {
    // Precision counts runes.
    std::size_t i = 0;
    char32_t r;
    for (int n = 0; n < spec.precision && i < s.size(); ++n) i += utf8::Decode(s, i, r);
    s = s.substr(0, i);
  }
  switch (spec.verb) {
    case 'v':
      if (spec.sharp) {
        std::string q;
        Quote(q, s, '"', false);
        Pad(out, q, spec, Zeros::kPlain);
        return;
      }
      [[fallthrough]];
    case 's':
      Pad(out, s, spec, Zeros::kPlain);
      return;
    case 'q': {
      std::string q;
      if (spec.sharp && s.find('`') == std::string_view::npos && utf8::Valid(s) &&
          s.find_first_of(std::string_view("\0\x01\x02\x03\x04\x05\x06\x07\x08\x0a\x0b\x0c\x0d"
                                           "\x0e\x0f\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1a"
                                           "\x1b\x1c\x1d\x1e\x1f\x7f",
                                           32)) == std::string_view::npos) {
        q = "`" + std::string(s) + "`";
      } else {
        Quote(q, s, '"', spec.plus);
      }
      Pad(out, q, spec, Zeros::kPlain);
      return;
    }
    case 'x':
    case 'X': {
      std::string h;
      const char* digits = spec.verb == 'x' ? "0123456789abcdef" : "0123456789ABCDEF";
      for (std::size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (spec.space && i > 0) h += ' ';
        if (spec.sharp && (spec.space || i == 0)) h += spec.verb == 'x' ? "0x" : "0X";
        h += digits[c >> 4];
        h += digits[c & 0xF];
      }
      Pad(out, h, spec, Zeros::kPlain);
      return;
    }
    default:
      AppendBadVerb(out, spec, "string", v);
  }
}

void AppendBool(std::string& out, bool v, const FormatSpec& spec) {
  if (spec.verb == 'v' || spec.verb == 't') {
    Pad(out, v ? "true" : "false", spec, Zeros::kPlain);
  } else {
    AppendBadVerb(out, spec, "bool", v ? "true" : "false");
  }
}

void AppendBytes(std::string& out, std::span<const std::uint8_t> v, bool is_null,
                 std::string_view type, const FormatSpec& spec) {
  const std::string_view text(reinterpret_cast<const char*>(v.data()), v.size());
  switch (spec.verb) {
    case 's':
    case 'q':
    case 'x':
    case 'X':
      AppendText(out, text, spec);
      return;
    case 'v':
      if (spec.sharp) {
        out += type;
        if (is_null) {
          out += "(nil)";
          return;
        }
        out += '{';
        for (std::size_t i = 0; i < v.size(); ++i) {
          if (i > 0) out += ", ";
          out += "0x" + Digits(v[i], 16, false);
        }
        out += '}';
        return;
      }
      break;
    default:
      break;
  }
  out += '[';
  const FormatSpec inner = Inner(spec);
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (i > 0) out += ' ';
    AppendUnsigned(out, v[i], inner, "uint8");
  }
  out += ']';
}

std::string DurationText(long long nanos) {
  char buf[40];
  int w = sizeof buf;
  const bool neg = nanos < 0;
  unsigned long long u = neg ? 0ULL - static_cast<unsigned long long>(nanos)
                             : static_cast<unsigned long long>(nanos);
  // The fraction of u / 10^prec without trailing zeros, and u / 10^prec.
  auto frac = [&](int prec) {
    bool print = false;
    for (int i = 0; i < prec; ++i) {
      const unsigned digit = static_cast<unsigned>(u % 10);
      print = print || digit != 0;
      if (print) buf[--w] = static_cast<char>('0' + digit);
      u /= 10;
    }
    if (print) buf[--w] = '.';
  };
  auto integer = [&](unsigned long long x) {
    if (x == 0) {
      buf[--w] = '0';
      return;
    }
    for (; x > 0; x /= 10) buf[--w] = static_cast<char>('0' + x % 10);
  };
  if (u < 1000000000ULL) {
    int prec = 0;
    buf[--w] = 's';
    if (u == 0) {
      return "0s";
    } else if (u < 1000ULL) {
      buf[--w] = 'n';
    } else if (u < 1000000ULL) {
      prec = 3;
      buf[--w] = '\xB5';  // U+00B5 micro sign
      buf[--w] = '\xC2';
    } else {
      prec = 6;
      buf[--w] = 'm';
    }
    frac(prec);
    integer(u);
  } else {
    buf[--w] = 's';
    frac(9);
    integer(u % 60);
    u /= 60;
    if (u > 0) {
      buf[--w] = 'm';
      integer(u % 60);
      u /= 60;
      if (u > 0) {
        buf[--w] = 'h';
        integer(u);
      }
    }
  }
  if (neg) buf[--w] = '-';
  return std::string(buf + w, buf + sizeof buf);
}

void AppendDuration(std::string& out, long long nanos, const FormatSpec& spec) {
  // Go's Stringer rule: %v (not %#v), %s, %q, %x and %X print the text.
  if ((spec.verb == 'v' && !spec.sharp) || (spec.verb != 'v' && IsStringVerb(spec.verb))) {
    FormatSpec s = spec;
    if (s.verb == 'v') s.verb = 's';
    AppendText(out, DurationText(nanos), s);
    return;
  }
  AppendSigned(out, nanos, spec, "time.Duration");
}

}  // namespace format_detail

namespace {

// Reads a '*' width or precision from the next argument.
bool StarArg(std::span<const FormatArg> args, std::size_t& next, int& dst) {
  long long v = 0;
  if (next >= args.size() || !args[next].AsInt(v) || v > 1000000 || v < -1000000) {
    if (next < args.size()) ++next;
    return false;
  }
  ++next;
  dst = static_cast<int>(v);
  return true;
}

std::string Render(std::string_view f, std::span<const FormatArg> args, const Error** wrapped) {
  std::string out;
  out.reserve(f.size() + 16 * args.size());
  std::size_t next = 0;
  for (std::size_t i = 0; i < f.size();) {
    const char c = f[i];
    if (c != '%') {
      const std::size_t end = f.find('%', i);
      const std::size_t stop = end == std::string_view::npos ? f.size() : end;
      out.append(f.substr(i, stop - i));
      i = stop;
      continue;
    }
    ++i;
    FormatSpec spec;
    for (; i < f.size(); ++i) {
      const char fl = f[i];
      if (fl == '+') {
        spec.plus = true;
      } else if (fl == '#') {
        spec.sharp = true;
      } else if (fl == '-') {
        spec.minus = true;
        spec.zero = false;
      } else if (fl == '0') {
        spec.zero = !spec.minus;
      } else if (fl == ' ') {
        spec.space = true;
      } else {
        break;
      }
    }
    auto number = [&](int& dst) {
      const std::size_t start = i;
      long long v = 0;
      while (i < f.size() && f[i] >= '0' && f[i] <= '9') {
        if (v < 1000000) v = v * 10 + (f[i] - '0');
        ++i;
      }
      if (i > start) dst = static_cast<int>(v);
      return i > start;
    };
    if (i < f.size() && f[i] == '*') {
      ++i;
      if (!StarArg(args, next, spec.width)) {
        out += "%!(BADWIDTH)";
        spec.width = -1;
      } else if (spec.width < 0) {
        spec.minus = true;
        spec.zero = false;
        spec.width = -spec.width;
      }
    } else {
      number(spec.width);
    }
    if (i < f.size() && f[i] == '.') {
      ++i;
      if (i < f.size() && f[i] == '*') {
        ++i;
        if (!StarArg(args, next, spec.precision)) {
          out += "%!(BADPREC)";
          spec.precision = -1;
        } else if (spec.precision < 0) {
          spec.precision = -1;
        }
      } else if (!number(spec.precision)) {
        spec.precision = 0;
      }
    }
    if (i >= f.size()) {
      out += "%!(NOVERB)";
      break;
    }
    spec.verb = f[i++];
    if (spec.verb == '%') {
      out += '%';
      continue;
    }
    if (next >= args.size()) {
      out += "%!";
      out += spec.verb;
      out += "(MISSING)";
      continue;
    }
    const FormatArg& arg = args[next++];
    if (spec.verb == 'T') {
      FormatSpec s = spec;
      s.verb = 's';
      format_detail::AppendText(out, arg.TypeName(), s);
      continue;
    }
    if (spec.verb == 'w') {
      if (wrapped && (!arg.AsError() || !*arg.AsError())) {
        // Errorf wraps only errors: a nil error or another value is a mistake.
        if (arg.AsError()) {
          out += "%!w(<nil>)";
        } else {
          std::string value;
          arg.Append(value, FormatSpec{});
          format_detail::AppendBadVerb(out, spec, arg.TypeName(), value);
        }
        continue;
      }
      if (wrapped && !*wrapped) *wrapped = arg.AsError();
      spec.verb = 'v';
    }
    arg.Append(out, spec);
  }
  if (next < args.size()) {
    out += "%!(EXTRA ";
    for (std::size_t k = next; k < args.size(); ++k) {
      if (k > next) out += ", ";
      const std::string type = args[k].TypeName();
      FormatSpec spec;
      if (type == "<nil>") {
        out += type;
        continue;
      }
      out += type;
      out += '=';
      args[k].Append(out, spec);
    }
    out += ')';
  }
  return out;
}

}  // namespace

std::string VFormat(std::string_view format, std::span<const FormatArg> args) {
  return Render(format, args, nullptr);
}

Error VErrorf(std::string_view format, std::span<const FormatArg> args) {
  const Error* wrapped = nullptr;
  std::string text = Render(format, args, &wrapped);
  if (wrapped && *wrapped) return Error(std::move(text), *wrapped);
  return Error(std::move(text));
}

}  // namespace zel
