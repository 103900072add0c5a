// The working directory and configuration paths.
//
//   path::Chdir();  // the executable's directory becomes the working directory
//   std::string file = fileutil::ProjectPath() +
//                      path::ReplaceSlashToPathSeparator("./config/runtime.toml");
//   // "/opt/corvane" + "/config/runtime.toml"
#pragma once

#include <string>

#include "zel/result.h"

namespace corvane::util::path {

// The platform's path separator.
inline constexpr char kPathSeparator = '/';

// Makes the absolute directory of the program path (the first command-line
// element) the working directory.
zel::Error Chdir();
// The same for a given program path.
zel::Error Chdir(const std::string& programPath);

// A leading "./" of a text longer than one character becomes one separator,
// then every "/" becomes the platform's separator (on Linux "/" itself), so
// the result can be appended to ProjectPath().
std::string ReplaceSlashToPathSeparator(const std::string& path);

}  // namespace corvane::util::path
