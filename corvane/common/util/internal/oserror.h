// Texts of operating-system errors in the form the system's messages use:
// "<op> <path>: <reason>", the reason in lower case ("open /x: no such file or directory").
#pragma once

#include <cerrno>
#include <string>
#include <system_error>

#include "zel/result.h"

namespace corvane::util::internal {

// The system's text for an errno value, first letter in lower case.
std::string ErrnoText(int err);

// "<op> <path>: <reason>".
zel::Error PathError(const std::string& op, const std::string& path, int err);
zel::Error PathError(const std::string& op, const std::string& path, const std::error_code& ec);

// True when `err` says that the path does not exist.
inline bool IsNotExist(int err) { return err == ENOENT || err == ENOTDIR; }

}  // namespace corvane::util::internal
