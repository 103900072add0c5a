#include "corvane/common/util/path/path.h"

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "corvane/common/util/internal/oserror.h"

namespace corvane::util::path {

zel::Error Chdir() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string argv0;
  std::getline(in, argv0, '\0');
  if (argv0.empty()) return zel::Error("cannot read the program path from /proc/self/cmdline");
  return Chdir(argv0);
}

zel::Error Chdir(const std::string& programPath) {
  std::error_code ec;
  std::filesystem::path dir = std::filesystem::absolute(programPath, ec);
  if (ec) return internal::PathError("abs", programPath, ec);
  dir = dir.lexically_normal().parent_path();
  if (chdir(dir.c_str()) != 0) return internal::PathError("chdir", dir.string(), errno);
  return {};
}

std::string ReplaceSlashToPathSeparator(const std::string& path) {
  std::string out = path;
  if (out.size() > 1 && out.compare(0, 2, "./") == 0) out.replace(0, 2, 1, kPathSeparator);
  for (char& c : out) {
    if (c == '/') c = kPathSeparator;
  }
  return out;
}

}  // namespace corvane::util::path
