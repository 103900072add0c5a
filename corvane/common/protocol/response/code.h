// Reply codes of the REST answers and the service replies.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace corvane::protocol::response {

enum class CODE : uint32_t {
  SUCCESS = 0,
  FAILED = 500,
};
using enum CODE;

// "ok" for SUCCESS, "failed" for FAILED, the empty text for any other code.
// %v and %s print a code by this text.
std::string_view String(CODE code);

}  // namespace corvane::protocol::response
