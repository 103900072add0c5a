#include "platform/program/flags.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace platform::program {
namespace {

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

void FlagSet::String(std::string name, std::string* target, std::string usage) {
  flags_.push_back({std::move(name), std::move(usage), target, nullptr, *target, 0});
}

void FlagSet::Int(std::string name, int64_t* target, std::string usage) {
  flags_.push_back({std::move(name), std::move(usage), nullptr, target, {}, *target});
}

const FlagSet::Flag* FlagSet::Find(const std::string& name) const {
  for (const Flag& f : flags_) {
    if (name == f.name) return &f;
  }
  return nullptr;
}

ParseOutcome FlagSet::Parse(const std::vector<std::string>& args) const {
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
    const Flag* flag = Find(name);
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
    if (flag->number != nullptr) {
      int64_t v = 0;
      if (!ParseInt(value, v)) {
        out.error = "invalid value \"" + value + "\" for flag -" + name + ": parse error";
        return out;
      }
      *flag->number = v;
    } else {
      *flag->text = value;
    }
  }
  return out;
}

std::string FlagSet::Usage(const std::string& program) const {
  std::vector<const Flag*> sorted;
  for (const Flag& f : flags_) sorted.push_back(&f);
  std::sort(sorted.begin(), sorted.end(), [](const Flag* a, const Flag* b) { return a->name < b->name; });
  std::string out = "Usage of " + program + ":\n";
  for (const Flag* f : sorted) {
    const bool integer = f->number != nullptr;
    out += "  -" + f->name + (integer ? " int" : " string");
    out += "\n    \t";
    out += f->usage;
    if (integer) {
      out += " (default " + std::to_string(f->defaultNumber) + ")";
    } else {
      out += " (default \"" + f->defaultText + "\")";
    }
    out += "\n";
  }
  return out;
}

}  // namespace platform::program
