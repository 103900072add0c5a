#include "zel/format.h"

#include <charconv>
#include <cstdio>

namespace zel {
namespace format_detail {
namespace {

void Pad(std::string& out, std::string_view body, const FormatSpec& spec, bool allow_zero) {
  const int fill = spec.width > static_cast<int>(body.size())
                       ? spec.width - static_cast<int>(body.size())
                       : 0;
  if (spec.minus) {
    out.append(body);
    out.append(fill, ' ');
  } else if (spec.zero && allow_zero && fill > 0) {
    std::size_t sign = (!body.empty() && (body[0] == '-' || body[0] == '+')) ? 1 : 0;
    out.append(body.substr(0, sign));
    out.append(fill, '0');
    out.append(body.substr(sign));
  } else {
    out.append(fill, ' ');
    out.append(body);
  }
}

void BadVerb(std::string& out, const FormatSpec& spec, std::string_view type,
             std::string_view value) {
  out += "%!";
  out += spec.verb;
  out += '(';
  out += type;
  out += '=';
  out += value;
  out += ')';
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

void AppendInteger(std::string& out, bool negative, unsigned long long mag, const FormatSpec& spec,
                   std::string_view type) {
  int base = 10;
  bool upper = false;
  switch (spec.verb) {
    case 'v':
    case 'd':
      break;
    case 'x':
      base = 16;
      break;
    case 'X':
      base = 16;
      upper = true;
      break;
    case 'o':
      base = 8;
      break;
    case 'b':
      base = 2;
      break;
    case 'c': {
      std::string s;
      unsigned long long c = negative ? 0xFFFD : mag;
      if (c < 0x80) {
        s += static_cast<char>(c);
      } else if (c < 0x800) {
        s += static_cast<char>(0xC0 | (c >> 6));
        s += static_cast<char>(0x80 | (c & 0x3F));
      } else if (c < 0x10000) {
        s += static_cast<char>(0xE0 | (c >> 12));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
      } else {
        s += static_cast<char>(0xF0 | ((c >> 18) & 0x07));
        s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
      }
      Pad(out, s, spec, false);
      return;
    }
    default:
      BadVerb(out, spec, type, (negative ? "-" : "") + Digits(mag, 10, false));
      return;
  }
  std::string digits = Digits(mag, base, upper);
  if (spec.precision >= 0 && static_cast<int>(digits.size()) < spec.precision) {
    digits.insert(0, spec.precision - digits.size(), '0');
  }
  std::string body;
  if (negative) {
    body += '-';
  } else if (spec.plus) {
    body += '+';
  } else if (spec.space) {
    body += ' ';
  }
  if (spec.sharp && base == 16) body += upper ? "0X" : "0x";
  if (spec.sharp && base == 8) body += '0';
  body += digits;
  Pad(out, body, spec, spec.precision < 0);
}

}  // namespace

void AppendSigned(std::string& out, long long v, const FormatSpec& spec) {
  const bool neg = v < 0;
  const unsigned long long mag =
      neg ? static_cast<unsigned long long>(-(v + 1)) + 1 : static_cast<unsigned long long>(v);
  AppendInteger(out, neg, mag, spec, "int");
}

void AppendUnsigned(std::string& out, unsigned long long v, const FormatSpec& spec) {
  AppendInteger(out, false, v, spec, "uint");
}

void AppendFloat(std::string& out, double v, const FormatSpec& spec) {
  char buf[512];
  int n = 0;
  switch (spec.verb) {
    case 'f':
    case 'F':
      n = std::snprintf(buf, sizeof buf, "%.*f", spec.precision < 0 ? 6 : spec.precision, v);
      break;
    case 'e':
      n = std::snprintf(buf, sizeof buf, "%.*e", spec.precision < 0 ? 6 : spec.precision, v);
      break;
    case 'v':
    case 'g': {
      auto r = spec.precision < 0
                   ? std::to_chars(buf, buf + sizeof buf, v)
                   : std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general,
                                   spec.precision);
      n = static_cast<int>(r.ptr - buf);
      break;
    }
    default:
      n = std::snprintf(buf, sizeof buf, "%g", v);
      BadVerb(out, spec, "float64", std::string_view(buf, n));
      return;
  }
  std::string body(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
  if (spec.plus && v >= 0) body.insert(0, "+");
  Pad(out, body, spec, true);
}

void AppendText(std::string& out, std::string_view v, const FormatSpec& spec) {
  switch (spec.verb) {
    case 'v':
    case 's': {
      std::string_view s = v;
      if (spec.precision >= 0 && static_cast<std::size_t>(spec.precision) < s.size()) {
        s = s.substr(0, spec.precision);
      }
      Pad(out, s, spec, false);
      return;
    }
    case 'q': {
      std::string q = "\"";
      for (char c : v) {
        switch (c) {
          case '"':
            q += "\\\"";
            break;
          case '\\':
            q += "\\\\";
            break;
          case '\n':
            q += "\\n";
            break;
          case '\r':
            q += "\\r";
            break;
          case '\t':
            q += "\\t";
            break;
          default:
            if (static_cast<unsigned char>(c) < 0x20) {
              char b[8];
              std::snprintf(b, sizeof b, "\\x%02x", static_cast<unsigned char>(c));
              q += b;
            } else {
              q += c;
            }
        }
      }
      q += '"';
      Pad(out, q, spec, false);
      return;
    }
    case 'x':
    case 'X': {
      std::string h;
      const char* digits = spec.verb == 'x' ? "0123456789abcdef" : "0123456789ABCDEF";
      for (unsigned char c : v) {
        h += digits[c >> 4];
        h += digits[c & 0xF];
      }
      Pad(out, h, spec, false);
      return;
    }
    default:
      BadVerb(out, spec, "string", v);
  }
}

void AppendBool(std::string& out, bool v, const FormatSpec& spec) {
  if (spec.verb == 'v' || spec.verb == 't') {
    Pad(out, v ? "true" : "false", spec, false);
  } else {
    BadVerb(out, spec, "bool", v ? "true" : "false");
  }
}

}  // namespace format_detail

namespace {

// Parses one directive after '%' starting at i; returns the spec and moves i past it.
FormatSpec ParseSpec(std::string_view f, std::size_t& i) {
  FormatSpec spec;
  for (; i < f.size(); ++i) {
    const char c = f[i];
    if (c == '+') {
      spec.plus = true;
    } else if (c == '#') {
      spec.sharp = true;
    } else if (c == '-') {
      spec.minus = true;
    } else if (c == '0') {
      spec.zero = true;
    } else if (c == ' ') {
      spec.space = true;
    } else {
      break;
    }
  }
  auto number = [&](int& dst) {
    std::size_t start = i;
    int v = 0;
    while (i < f.size() && f[i] >= '0' && f[i] <= '9') v = v * 10 + (f[i++] - '0');
    if (i > start) dst = v;
    return i > start;
  };
  number(spec.width);
  if (i < f.size() && f[i] == '.') {
    ++i;
    if (!number(spec.precision)) spec.precision = 0;
  }
  if (i < f.size()) spec.verb = f[i++];
  return spec;
}

std::string Render(std::string_view f, std::span<const FormatArg> args, const Error** wrapped) {
  std::string out;
  out.reserve(f.size() + 16 * args.size());
  std::size_t next = 0;
  for (std::size_t i = 0; i < f.size();) {
    const char c = f[i];
    if (c != '%') {
      out += c;
      ++i;
      continue;
    }
    ++i;
    if (i >= f.size()) {
      out += "%!(NOVERB)";
      break;
    }
    if (f[i] == '%') {
      out += '%';
      ++i;
      continue;
    }
    FormatSpec spec = ParseSpec(f, i);
    if (next >= args.size()) {
      out += "%!";
      out += spec.verb;
      out += "(MISSING)";
      continue;
    }
    const FormatArg& arg = args[next++];
    if (spec.verb == 'w') {
      if (wrapped && !*wrapped && arg.AsError()) *wrapped = arg.AsError();
      spec.verb = 'v';
    }
    arg.Append(out, spec);
  }
  if (next < args.size()) {
    out += "%!(EXTRA ";
    for (std::size_t k = next; k < args.size(); ++k) {
      if (k > next) out += ", ";
      FormatSpec spec;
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
