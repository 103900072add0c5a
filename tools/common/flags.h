// Command-line flags in the style of the developer tools: "-name value",
// "-name=value", "--name value", with an optional one-letter alias.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "zel/result.h"

namespace tools {

struct Flag {
  std::string name;
  std::string alias;  // "" for none
  std::string value;  // the default, then what the command line gave
  std::string usage;
};

class Flags {
 public:
  Flags(std::string program, std::string description, std::vector<Flag> flags);

  // Parses argv[1..]; "-h"/"-help" and unknown flags answer an error whose
  // text is the usage. Positional arguments are refused.
  zel::Error Parse(int argc, const char* const* argv);
  const std::string& Get(std::string_view name) const;
  std::string Usage() const;

 private:
  Flag* Find(std::string_view name);

  std::string program_;
  std::string description_;
  std::vector<Flag> flags_;
};

}  // namespace tools
