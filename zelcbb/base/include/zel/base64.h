// Standard Base64 (RFC 4648, with '=' padding), as byte strings are written
// in JSON.
//
//   std::string text = zel::Base64Encode(bytes);
//   zel::Result<std::string> raw = zel::Base64Decode(text);
//
// Decoding skips '\r' and '\n' and fails on anything else that is not part of
// the alphabet, on missing or misplaced padding, with the text
// "illegal base64 data at input byte N" (N counts from 0).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "zel/result.h"

namespace zel {

std::string Base64Encode(std::span<const std::uint8_t> data);
std::string Base64Encode(std::string_view data);
Result<std::string> Base64Decode(std::string_view text);

}  // namespace zel
