#include "corvane/common/util/internal/walk.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "corvane/common/util/internal/oserror.h"

namespace corvane::util::internal {
namespace {

zel::Error ReadDirNames(const std::string& dir, std::vector<std::string>& names) {
  DIR* d = opendir(dir.c_str());
  if (!d) return PathError("open", dir, errno);
  errno = 0;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(std::move(n));
  }
  int err = errno;
  closedir(d);
  std::sort(names.begin(), names.end());
  if (err != 0) return PathError("readdirent", dir, err);
  return {};
}

zel::Error WalkOne(const std::string& path, const struct stat& st, const WalkFunc& fn) {
  if (!S_ISDIR(st.st_mode)) return fn(path, &st, {});
  std::vector<std::string> names;
  zel::Error listErr = ReadDirNames(path, names);
  zel::Error err = fn(path, &st, listErr);
  if (listErr || err) return err;
  for (const auto& name : names) {
    std::string child = JoinPath(path, name);
    struct stat cst {};
    if (lstat(child.c_str(), &cst) != 0) {
      if (auto e = fn(child, nullptr, PathError("lstat", child, errno))) return e;
      continue;
    }
    if (auto e = WalkOne(child, cst, fn)) return e;
  }
  return {};
}

}  // namespace

std::string JoinPath(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

zel::Error Walk(const std::string& root, const WalkFunc& fn) {
  struct stat st {};
  if (lstat(root.c_str(), &st) != 0) return fn(root, nullptr, PathError("lstat", root, errno));
  return WalkOne(root, st, fn);
}

}  // namespace corvane::util::internal
