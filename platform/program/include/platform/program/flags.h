// Command-line options in the single-dash style of the service programs:
// -port=19999, -port 19999, --static ./web. Parsing stops at the first
// argument that is not an option (or after "--"); -h and -help ask for the
// usage text.
//
//   int64_t port = 9000;
//   std::string config = "./config/zel.toml";
//   platform::program::FlagSet flags;
//   flags.Int("port", &port, "http server port: -port=9000");
//   flags.String("zelConfig", &config, "zel config");
//   auto outcome = flags.Parse(args);       // the arguments after the program name
//   if (outcome.help || !outcome.error.empty()) ... flags.Usage(program);
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform::program {

struct ParseOutcome {
  // Empty when parsing succeeded; otherwise the message to print before the
  // usage text.
  std::string error;
  // -h or -help: print the usage text and end successfully.
  bool help = false;
};

class FlagSet {
 public:
  // Declares an option; the value the target holds now is its default.
  void String(std::string name, std::string* target, std::string usage);
  void Int(std::string name, int64_t* target, std::string usage);

  // Sets the targets of the options given. Integers take the forms 10, 0x10,
  // 0o10, 0b10 and 010 (octal).
  ParseOutcome Parse(const std::vector<std::string>& args) const;

  // "Usage of <program>:" and one entry per option, sorted by name, with its
  // usage text and default.
  std::string Usage(const std::string& program) const;

 private:
  struct Flag {
    std::string name;
    std::string usage;
    std::string* text = nullptr;
    int64_t* number = nullptr;
    std::string defaultText;
    int64_t defaultNumber = 0;
  };
  const Flag* Find(const std::string& name) const;

  std::vector<Flag> flags_;
};

// A program's options as parsed: its record of option values beside the
// outcome. `declare(flags, options)` declares the program's options on a
// flag set, pointing at the record's members.
template <class Options>
struct Parsed : ParseOutcome {
  Options options;
};

template <class Options, class Declare>
Parsed<Options> Parse(const std::vector<std::string>& args, Declare declare) {
  Parsed<Options> out;
  FlagSet flags;
  declare(flags, out.options);
  static_cast<ParseOutcome&>(out) = flags.Parse(args);
  return out;
}

// The usage text with the defaults of a fresh record.
template <class Options, class Declare>
std::string Usage(const std::string& program, Declare declare) {
  Options defaults;
  FlagSet flags;
  declare(flags, defaults);
  return flags.Usage(program);
}

}  // namespace platform::program
