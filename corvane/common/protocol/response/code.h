// Reply codes of the REST answers and the service replies.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "zel/format.h"

namespace corvane::protocol::response {

enum class CODE : uint32_t {
  SUCCESS = 0,
  FAILED = 500,
};
using enum CODE;

// "ok" for SUCCESS, "failed" for FAILED, the empty text for any other code.
std::string_view String(CODE code);

}  // namespace corvane::protocol::response

namespace zel {

// %v and %s print the code's text, the numeric verbs its number.
template <>
struct Formatter<corvane::protocol::response::CODE> {
  static void Append(std::string& out, corvane::protocol::response::CODE v,
                     const FormatSpec& spec) {
    if (spec.verb == 's' || spec.verb == 'q' || (spec.verb == 'v' && !spec.sharp)) {
      Formatter<std::string_view>::Append(out, corvane::protocol::response::String(v), spec);
    } else {
      Formatter<uint32_t>::Append(out, static_cast<uint32_t>(v), spec);
    }
  }
};

}  // namespace zel
