#include "corvane/main/options.h"

#include <cerrno>
#include <cstdlib>
#include <string_view>

namespace corvane::main {
namespace {

struct Flag {
  const char* name;
  const char* usage;
  bool integer;
  std::string Options::*text;
  int64_t Options::*number;
};

// Sorted by name, as the usage text lists them.
const Flag kFlags[] = {
    {"httpsPort", "https server port: -port=19998", true, nullptr, &Options::httpsPort},
    {"port", "https server port: -port=19999", true, nullptr, &Options::port},
    {"static", "file server: -static=./static", false, &Options::staticDir, nullptr},
    {"staticurl", "file server: -staticurl=/static", false, &Options::staticUrl, nullptr},
    {"zelConfig", "zel config", false, &Options::zelConfig, nullptr},
};

const Flag* FindFlag(std::string_view name) {
  for (const Flag& f : kFlags) {
    if (name == f.name) return &f;
  }
  return nullptr;
}

// An integer in the forms strconv.ParseInt(s, 0, 64) accepts: decimal, 0x, 0o, 0b, 0.
bool ParseInt(const std::string& s, int64_t& out) {
  if (s.empty()) return false;
  std::string digits = s;
  bool negative = false;
  if (digits[0] == '+' || digits[0] == '-') {
    negative = digits[0] == '-';
    digits.erase(0, 1);
  }
  int base = 10;
  if (digits.size() > 1 && digits[0] == '0') {
    const char p = digits[1];
    if (p == 'x' || p == 'X') {
      base = 16;
      digits.erase(0, 2);
    } else if (p == 'o' || p == 'O') {
      base = 8;
      digits.erase(0, 2);
    } else if (p == 'b' || p == 'B') {
      base = 2;
      digits.erase(0, 2);
    } else {
      base = 8;
      digits.erase(0, 1);
    }
  }
  if (digits.empty() || digits[0] == '+' || digits[0] == '-') return false;
  errno = 0;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(digits.c_str(), &end, base);
  if (*end != '\0' || errno == ERANGE) return false;
  if (!negative && v > static_cast<unsigned long long>(INT64_MAX)) return false;
  if (negative && v > static_cast<unsigned long long>(INT64_MAX) + 1) return false;
  out = negative ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
  return true;
}

}  // namespace

ParseOutcome ParseOptions(const std::vector<std::string>& args) {
  ParseOutcome out;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.size() < 2 || arg[0] != '-') break;
    size_t dashes = 1;
    if (arg[1] == '-') {
      dashes = 2;
      if (arg.size() == 2) break;  // "--" ends the options
    }
    std::string name = arg.substr(dashes);
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      out.error = "bad flag syntax: " + arg;
      return out;
    }
    std::string value;
    bool hasValue = false;
    if (const auto eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
      hasValue = true;
    }
    const Flag* flag = FindFlag(name);
    if (flag == nullptr) {
      if (name == "help" || name == "h") {
        out.help = true;
        return out;
      }
      out.error = "flag provided but not defined: -" + name;
      return out;
    }
    if (!hasValue) {
      if (i + 1 >= args.size()) {
        out.error = "flag needs an argument: -" + name;
        return out;
      }
      value = args[++i];
    }
    if (flag->integer) {
      int64_t v = 0;
      if (!ParseInt(value, v)) {
        out.error = "invalid value \"" + value + "\" for flag -" + name + ": parse error";
        return out;
      }
      out.options.*(flag->number) = v;
    } else {
      out.options.*(flag->text) = value;
    }
  }
  return out;
}

std::string Usage(const std::string& program) {
  const Options defaults;
  std::string out = "Usage of " + program + ":\n";
  for (const Flag& f : kFlags) {
    out += std::string("  -") + f.name + (f.integer ? " int" : " string");
    out += "\n    \t";
    out += f.usage;
    if (f.integer) {
      out += " (default " + std::to_string(defaults.*(f.number)) + ")";
    } else {
      out += " (default \"" + defaults.*(f.text) + "\")";
    }
    out += "\n";
  }
  return out;
}

}  // namespace corvane::main
