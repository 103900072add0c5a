// A directory walk in lexical order that does not follow symbolic links.
#pragma once

#include <sys/stat.h>

#include <functional>
#include <string>

#include "zel/result.h"

namespace corvane::util::internal {

// Called for the root and every entry below it: with the entry's status, or
// with a null status and the error that kept it from being read (for a
// directory whose names cannot be listed: its status and that error). A
// returned error ends the walk and is handed back.
using WalkFunc = std::function<zel::Error(const std::string& path, const struct stat* st,
                                          const zel::Error& err)>;

zel::Error Walk(const std::string& root, const WalkFunc& fn);

// "<a>/<b>" without doubling the separator.
std::string JoinPath(const std::string& dir, const std::string& name);

}  // namespace corvane::util::internal
