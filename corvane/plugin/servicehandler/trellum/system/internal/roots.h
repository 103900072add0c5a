// Confinement of the file browser to its root directories.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "zel/result.h"

namespace corvane::servicehandler::trellum::system::internal {

// The absolute path with "." and ".." removed and every link of the part that
// exists resolved, without a trailing separator; empty when it cannot be
// formed.
std::string CanonicalPath(const std::string& path);

// The root (canonical, from `roots`) that `path` is at or below.
std::optional<std::string> RootOf(const std::string& path, const std::vector<std::string>& roots);

// No error when `path` is at or below a root and, unless `mayBeRoot`, is not
// the root itself.
zel::Error CheckInside(const std::string& path, const std::vector<std::string>& roots,
                       bool mayBeRoot);

}  // namespace corvane::servicehandler::trellum::system::internal
