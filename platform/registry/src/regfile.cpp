#include "regfile.h"

#include <iconv.h>

#include <cerrno>
#include <cstdio>

#include "zel/format.h"

namespace platform::registry::internal {
namespace {

struct Root {
  std::string_view name, shortName;
};
constexpr Root kRoots[] = {
    {"HKEY_LOCAL_MACHINE", "HKLM"}, {"HKEY_CURRENT_USER", "HKCU"},   {"HKEY_CLASSES_ROOT", "HKCR"},
    {"HKEY_USERS", "HKU"},          {"HKEY_CURRENT_CONFIG", "HKCC"},
};

// Converts between character sets with iconv; nullopt-like failure as error.
zel::Result<std::string> Iconv(std::string_view bytes, const char* from, const char* to) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1))
    return zel::Errorf("iconv %s to %s unavailable", from, to);
  std::string out;
  char buf[4096];
  char* in = const_cast<char*>(bytes.data());
  size_t inLeft = bytes.size();
  zel::Error err;
  while (inLeft > 0) {
    char* o = buf;
    size_t oLeft = sizeof buf;
    size_t rc = iconv(cd, &in, &inLeft, &o, &oLeft);
    out.append(buf, static_cast<size_t>(o - buf));
    if (rc != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) continue;
    err = zel::Errorf("invalid %s text", from);
    break;
  }
  iconv_close(cd);
  if (err) return err;
  return out;
}

std::string Trim(std::string_view s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return "";
  size_t e = s.find_last_not_of(" \t");
  return std::string(s.substr(b, e - b + 1));
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads a quoted text starting at s[i] == '"'; moves i past the closing quote.
zel::Result<std::string> Quoted(std::string_view s, size_t& i) {
  std::string out;
  for (++i; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      out += s[++i];
    } else if (s[i] == '"') {
      ++i;
      return out;
    } else {
      out += s[i];
    }
  }
  return zel::Error("unterminated quoted text");
}

zel::Result<std::vector<uint8_t>> HexBytes(std::string_view s) {
  std::vector<uint8_t> out;
  std::string cleaned;
  for (char c : s) {
    if (c != ' ' && c != '\t') cleaned += c;
  }
  if (cleaned.empty()) return out;
  size_t start = 0;
  while (start <= cleaned.size()) {
    size_t end = cleaned.find(',', start);
    if (end == std::string::npos) end = cleaned.size();
    std::string_view b = std::string_view(cleaned).substr(start, end - start);
    if (b.empty() && end == cleaned.size() && !out.empty()) break;  // trailing comma
    if (b.size() < 1 || b.size() > 2 || HexDigit(b[0]) < 0 || HexDigit(b.back()) < 0) {
      return zel::Errorf("bad hex byte %q", std::string(b));
    }
    out.push_back(static_cast<uint8_t>(b.size() == 1 ? HexDigit(b[0])
                                                     : HexDigit(b[0]) * 16 + HexDigit(b[1])));
    start = end + 1;
  }
  return out;
}

zel::Result<std::string> Utf16ToUtf8(const std::vector<uint8_t>& bytes) {
  // A trailing odd byte cannot be UTF-16 text; dropping it would lose data at
  // the next export, so the value (and with it the file) is refused.
  if (bytes.size() % 2 != 0) {
    return zel::Errorf("UTF-16 text with an odd number of bytes (%d)", bytes.size());
  }
  std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return Iconv(raw, "UTF-16LE", "UTF-8");
}

std::string Utf8ToUtf16(std::string_view text) {
  zel::Result<std::string> r = Iconv(text, "UTF-8", "UTF-16LE");
  return r.ok() ? *r : std::string();
}

// The value data after '=' on a value line.
zel::Result<Value> ParseData(std::string_view data, bool unicode) {
  Value v;
  if (!data.empty() && data[0] == '"') {
    size_t i = 0;
    zel::Result<std::string> text = Quoted(data, i);
    if (!text.ok()) return text.error();
    if (!Trim(data.substr(i)).empty()) return zel::Error("text after the quoted value");
    v.type = ValueType::String;
    v.text = *text;
    return v;
  }
  if (data.rfind("dword:", 0) == 0) {
    std::string digits = Trim(data.substr(6));
    if (digits.empty() || digits.size() > 8) return zel::Errorf("bad dword %q", digits);
    uint64_t n = 0;
    for (char c : digits) {
      if (HexDigit(c) < 0) return zel::Errorf("bad dword %q", digits);
      n = n * 16 + static_cast<uint64_t>(HexDigit(c));
    }
    v.type = ValueType::DWord;
    v.number = n;
    return v;
  }
  if (data.rfind("hex", 0) != 0) return zel::Errorf("unknown value data %q", std::string(data));
  uint32_t type = 3;
  size_t colon = data.find(':');
  if (colon == std::string_view::npos) return zel::Error("hex value without ':'");
  std::string_view kind = data.substr(3, colon - 3);
  if (!kind.empty()) {
    if (kind.size() < 3 || kind.front() != '(' || kind.back() != ')') {
      return zel::Errorf("bad value type %q", std::string(kind));
    }
    type = 0;
    for (char c : kind.substr(1, kind.size() - 2)) {
      if (HexDigit(c) < 0) return zel::Errorf("bad value type %q", std::string(kind));
      type = type * 16 + static_cast<uint32_t>(HexDigit(c));
    }
  }
  zel::Result<std::vector<uint8_t>> bytes = HexBytes(data.substr(colon + 1));
  if (!bytes.ok()) return bytes.error();
  v.type = static_cast<ValueType>(type);
  auto text = [&]() -> zel::Result<std::string> {
    if (unicode) return Utf16ToUtf8(*bytes);
    return std::string(bytes->begin(), bytes->end());
  };
  switch (type) {
    case 1:
    case 2: {
      zel::Result<std::string> t = text();
      if (!t.ok()) return t.error();
      v.text = *t;
      while (!v.text.empty() && v.text.back() == '\0') v.text.pop_back();
      v.type = type == 1 ? ValueType::String : ValueType::ExpandString;
      return v;
    }
    case 7: {
      zel::Result<std::string> t = text();
      if (!t.ok()) return t.error();
      size_t start = 0;
      while (start < t->size()) {
        size_t end = t->find('\0', start);
        if (end == std::string::npos) end = t->size();
        if (end == start) break;  // the empty string ends the list
        v.strings.push_back(t->substr(start, end - start));
        start = end + 1;
      }
      return v;
    }
    case 4:
    case 11: {
      const size_t want = type == 4 ? 4 : 8;
      if (bytes->size() != want)
        return zel::Errorf("%d-byte number with %d bytes", want, bytes->size());
      for (size_t k = want; k-- > 0;) v.number = (v.number << 8) | (*bytes)[k];
      return v;
    }
    default:
      v.bytes = std::move(*bytes);
      return v;
  }
}

std::string Escape(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

void AppendHex(std::string& out, std::string_view prefix, std::string_view bytes) {
  out += prefix;
  size_t lineLen = out.size() - out.rfind('\n') - 1;
  for (size_t i = 0; i < bytes.size(); ++i) {
    char b[4];
    std::snprintf(b, sizeof b, "%02x", static_cast<unsigned char>(bytes[i]));
    out += b;
    lineLen += 2;
    if (i + 1 < bytes.size()) {
      out += ',';
      ++lineLen;
      if (lineLen > 76) {
        out += "\\\n  ";
        lineLen = 2;
      }
    }
  }
  out += '\n';
}

}  // namespace

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

zel::Result<std::vector<std::string>> SplitPath(std::string_view path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('\\', start);
    if (end == std::string_view::npos) end = path.size();
    parts.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  if (parts.size() > 1 && parts.back().empty()) parts.pop_back();  // "HKLM\\a\\"
  for (const std::string& p : parts) {
    if (p.empty()) return zel::Errorf("invalid key path %q", std::string(path));
  }
  for (const Root& r : kRoots) {
    if (SameName(parts[0], r.name) || SameName(parts[0], r.shortName)) {
      parts[0] = std::string(r.name);
      return parts;
    }
  }
  return zel::Errorf("invalid key path %q: unknown root key", std::string(path));
}

std::string JoinPath(const std::vector<std::string>& path) {
  std::string out;
  for (const std::string& p : path) {
    if (!out.empty()) out += '\\';
    out += p;
  }
  return out;
}

zel::Result<std::vector<Change>> ParseRegFile(std::string_view bytes) {
  std::string text;
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE) {
    zel::Result<std::string> t = Iconv(bytes.substr(2), "UTF-16LE", "UTF-8");
    if (!t.ok()) return zel::Error("line 1: " + t.error().Text());
    text = *t;
  } else if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE &&
             static_cast<unsigned char>(bytes[1]) == 0xFF) {
    zel::Result<std::string> t = Iconv(bytes.substr(2), "UTF-16BE", "UTF-8");
    if (!t.ok()) return zel::Error("line 1: " + t.error().Text());
    text = *t;
  } else if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) {
    text = bytes.substr(3);
  } else {
    text = bytes;
  }

  // Physical lines, CR removed; joined where a hex list continues with "\".
  std::vector<std::pair<int, std::string>> lines;
  {
    int number = 0;
    size_t start = 0;
    std::string pending;
    int pendingLine = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(start, end - start);
      start = end + 1;
      ++number;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (pending.empty()) pendingLine = number;
      std::string trimmed = Trim(line);
      bool continues = !trimmed.empty() && trimmed.back() == '\\' && trimmed.front() != '[' &&
                       (pending.size() > 0 || trimmed.find("=hex") != std::string::npos);
      if (continues) {
        trimmed.pop_back();
        pending += trimmed;
        continue;
      }
      lines.emplace_back(pendingLine, pending + (pending.empty() ? line : trimmed));
      pending.clear();
    }
    if (!pending.empty()) lines.emplace_back(pendingLine, pending);
  }

  std::vector<Change> changes;
  bool headerSeen = false, unicode = true, inDeleted = false, haveKey = false;
  std::vector<std::string> key;
  for (const auto& [number, raw] : lines) {
    auto fail = [&, n = number](const std::string& what) {
      return zel::Error(zel::Format("line %d: %s", n, what));
    };
    std::string line = Trim(raw);
    if (line.empty() || line[0] == ';') continue;
    if (!headerSeen) {
      if (line == kHeader) {
        unicode = true;
      } else if (line == "REGEDIT4") {
        unicode = false;
      } else {
        return fail(
            "not a registry file (want \"Windows Registry Editor Version 5.00\" or \"REGEDIT4\")");
      }
      headerSeen = true;
      continue;
    }
    if (line[0] == '[') {
      if (line.back() != ']') return fail("key line without ']'");
      std::string inner = line.substr(1, line.size() - 2);
      bool remove = !inner.empty() && inner[0] == '-';
      if (remove) inner.erase(0, 1);
      zel::Result<std::vector<std::string>> path = SplitPath(inner);
      if (!path.ok()) return fail(path.error().Text());
      if (path->size() < 2)
        return fail("a root key cannot be " + std::string(remove ? "deleted" : "written"));
      changes.push_back({remove ? Change::DeleteTree : Change::CreateKey, *path, {}});
      key = *path;
      haveKey = true;
      inDeleted = remove;
      continue;
    }
    std::string name;
    size_t i = 0;
    if (line[0] == '@') {
      i = 1;
    } else if (line[0] == '"') {
      zel::Result<std::string> n = Quoted(line, i);
      if (!n.ok()) return fail(n.error().Text());
      name = *n;
    } else {
      return fail(zel::Format("unexpected text %q", line));
    }
    std::string rest = Trim(std::string_view(line).substr(i));
    if (rest.empty() || rest[0] != '=') return fail("value without '='");
    std::string data = Trim(std::string_view(rest).substr(1));
    if (!haveKey) return fail("value before any key");
    if (inDeleted) continue;  // values of a deleted key are ignored
    if (data == "-") {
      Value v;
      v.name = name;
      changes.push_back({Change::DeleteValue, key, v});
      continue;
    }
    zel::Result<Value> v = ParseData(data, unicode);
    if (!v.ok()) return fail(v.error().Text());
    v->name = name;
    changes.push_back({Change::SetValue, key, std::move(*v)});
  }
  if (!headerSeen) return zel::Error("line 1: not a registry file (empty)");
  return changes;
}

void WriteKey(std::string& out, const std::string& path, const std::vector<Value>& values) {
  out += "\n[" + path + "]\n";
  for (const Value& v : values) {
    std::string lhs = v.name.empty() ? "@=" : "\"" + Escape(v.name) + "\"=";
    switch (v.type) {
      case ValueType::String:
        if (v.text.find_first_of("\r\n") == std::string::npos) {
          out += lhs + "\"" + Escape(v.text) + "\"\n";
        } else {
          AppendHex(out, lhs + "hex(1):", Utf8ToUtf16(v.text) + std::string(2, '\0'));
        }
        break;
      case ValueType::ExpandString:
        AppendHex(out, lhs + "hex(2):", Utf8ToUtf16(v.text) + std::string(2, '\0'));
        break;
      case ValueType::DWord: {
        char b[16];
        std::snprintf(b, sizeof b, "%08x", static_cast<unsigned>(v.number & 0xFFFFFFFFu));
        out += lhs + "dword:" + b + "\n";
        break;
      }
      case ValueType::QWord: {
        std::string le;
        for (int k = 0; k < 8; ++k) le += static_cast<char>((v.number >> (8 * k)) & 0xFF);
        AppendHex(out, lhs + "hex(b):", le);
        break;
      }
      case ValueType::MultiString: {
        std::string joined;
        for (const std::string& s : v.strings) joined += s + std::string(1, '\0');
        joined += std::string(1, '\0');
        AppendHex(out, lhs + "hex(7):", Utf8ToUtf16(joined));
        break;
      }
      default: {
        const auto type = static_cast<uint32_t>(v.type);
        std::string prefix =
            lhs + (type == 3 ? std::string("hex:") : zel::Format("hex(%x):", type));
        AppendHex(out, prefix, std::string(v.bytes.begin(), v.bytes.end()));
        break;
      }
    }
  }
}

}  // namespace platform::registry::internal
