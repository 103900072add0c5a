// The runtime's environment store: process-wide text values that a program
// publishes before it starts its application and components read at init.
//
//   zel::SetEnv("httpPort", "19999");
//   auto port = zel::GetEnv("httpPort");   // error when not set
#pragma once

#include <string>
#include <string_view>

#include "zel/result.h"

namespace zel {

void SetEnv(std::string_view key, std::string_view value);
// The value, or the error "environment value %s is not set".
Result<std::string> GetEnv(std::string_view key);

}  // namespace zel
