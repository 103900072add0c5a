#include "tools/common/flags.h"

#include <stdexcept>

#include "zel/format.h"

namespace tools {

Flags::Flags(std::string program, std::string description, std::vector<Flag> flags)
    : program_(std::move(program)),
      description_(std::move(description)),
      flags_(std::move(flags)) {}

Flag* Flags::Find(std::string_view name) {
  for (Flag& f : flags_) {
    if (f.name == name || (!f.alias.empty() && f.alias == name)) return &f;
  }
  return nullptr;
}

const std::string& Flags::Get(std::string_view name) const {
  for (const Flag& f : flags_) {
    if (f.name == name) return f.value;
  }
  throw std::logic_error("unknown flag " + std::string(name));
}

std::string Flags::Usage() const {
  std::string out = "Usage of " + program_ + ":\n";
  if (!description_.empty()) out += description_ + "\n";
  for (const Flag& f : flags_) {
    out += "  -" + f.name;
    if (!f.alias.empty()) out += ", -" + f.alias;
    out += " string\n    \t" + f.usage;
    if (!f.value.empty()) out += zel::Format(" (default %q)", f.value);
    out += "\n";
  }
  return out;
}

zel::Error Flags::Parse(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg.size() < 2 || arg[0] != '-') {
      return zel::Errorf("unexpected argument %q\n%s", arg, Usage());
    }
    arg.remove_prefix(arg[1] == '-' ? 2 : 1);
    std::string_view name = arg;
    std::string value;
    bool hasValue = false;
    if (const size_t eq = arg.find('='); eq != std::string_view::npos) {
      name = arg.substr(0, eq);
      value = std::string(arg.substr(eq + 1));
      hasValue = true;
    }
    if (name == "h" || name == "help") return zel::Error(Usage());
    Flag* flag = Find(name);
    if (flag == nullptr) {
      return zel::Errorf("flag provided but not defined: -%s\n%s", name, Usage());
    }
    if (!hasValue) {
      if (i + 1 >= argc) return zel::Errorf("flag needs an argument: -%s\n%s", name, Usage());
      value = argv[++i];
    }
    flag->value = std::move(value);
  }
  return {};
}

}  // namespace tools
