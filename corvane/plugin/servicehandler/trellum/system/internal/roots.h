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

// The root (canonical, from `roots`) that the canonical path `p` is at or below.
std::optional<std::string> RootOfCanonical(const std::string& p,
                                           const std::vector<std::string>& roots);

// A path that passed the check: its canonical form and the root it lies in.
struct Checked {
  std::string path;
  std::string root;
};

// `canonical` (the checked form of the client's `path`, which error texts
// name) when it is at or below a root and, unless `mayBeRoot`, not the root
// itself.
zel::Result<Checked> CheckCanonical(const std::string& path, const std::string& canonical,
                                    const std::vector<std::string>& roots, bool mayBeRoot);

// No error when `path` is at or below a root and, unless `mayBeRoot`, is not
// the root itself.
zel::Error CheckInside(const std::string& path, const std::vector<std::string>& roots,
                       bool mayBeRoot);

}  // namespace corvane::servicehandler::trellum::system::internal
