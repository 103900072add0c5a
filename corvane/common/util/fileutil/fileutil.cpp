#include "corvane/common/util/fileutil/fileutil.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "corvane/common/util/internal/oserror.h"
#include "corvane/common/util/internal/walk.h"

namespace corvane::util::fileutil {

using internal::PathError;

zel::Result<std::string> ReadFile2Bytes(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return zel::Errorf("open %s failed, err: %v", path, PathError("open", path, errno));
  }
  std::string data;
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      close(fd);
      return zel::Errorf("read %s failed, err: %v", path, PathError("read", path, err));
    }
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return data;
}

zel::Error ParseXMLFile(const std::string& path,
                        const std::function<zel::Error(std::string_view xml)>& decode) {
  zel::Result<std::string> bytes = ReadFile2Bytes(path);
  if (!bytes) return zel::Errorf("ReadFile2Bytes %s failed, err: %v", path, bytes.error());
  if (auto err = decode(*bytes)) return zel::Errorf("Unmarshal %s failed, err: %v", path, err);
  return {};
}

bool IsExist(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) return true;
  return errno == EEXIST;
}

zel::Error CreateDir(const std::string& filePath) {
  if (IsExist(filePath)) return {};
  std::error_code ec;
  std::filesystem::create_directories(filePath, ec);
  if (ec) return PathError("mkdir", filePath, ec);
  // create_directories applies the umask like mkdir(0777) does.
  return {};
}

zel::Result<CountAndSize> GetFileCountAndSize(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return PathError("stat", path, errno);
  if (!S_ISDIR(st.st_mode)) return CountAndSize{1, static_cast<uint64_t>(st.st_size)};
  CountAndSize total;
  zel::Error err = internal::Walk(
      path, [&](const std::string& p, const struct stat* s, const zel::Error& e) -> zel::Error {
        if (e) return zel::Errorf("invalid path(%s) while iterate %s, %v", p, path, e);
        if (p == path) return {};
        if (!S_ISDIR(s->st_mode)) {
          ++total.count;
          total.size += static_cast<uint64_t>(s->st_size);
        }
        return {};
      });
  return zel::Result<CountAndSize>(total, err);
}

zel::Error DeleteFile(const std::vector<std::string>& paths) {
  for (const auto& p : paths) {
    struct stat st {};
    if (stat(p.c_str(), &st) != 0) {
      if (internal::IsNotExist(errno)) continue;
      return PathError("stat", p, errno);
    }
    std::error_code ec;
    if (S_ISDIR(st.st_mode)) {
      std::filesystem::remove_all(p, ec);
    } else {
      std::filesystem::remove(p, ec);
    }
    if (ec) return PathError("remove", p, ec);
  }
  return {};
}

zel::Result<std::vector<std::string>> FileForEachComplete(const std::string& fileFullPath,
                                                          const std::string& fileSuffix) {
  std::vector<std::string> files;
  zel::Error err = internal::Walk(
      fileFullPath,
      [&](const std::string& p, const struct stat* s, const zel::Error& e) -> zel::Error {
        if (e) return e;
        if (S_ISDIR(s->st_mode)) return {};
        std::string name = std::filesystem::path(p).filename().string();
        size_t dot = name.rfind('.');
        std::string ext = dot == std::string::npos ? "" : name.substr(dot);
        if (ext == fileSuffix) files.push_back(p);
        return {};
      });
  if (err) return err;
  return files;
}

std::string GenerateNewFilePath(const std::string& path) {
  if (!IsExist(path)) return path;
  size_t dot = path.rfind('.');
  if (dot == std::string::npos) return path;
  const std::string head = path.substr(0, dot), tail = path.substr(dot);
  for (uint64_t n = 1;; ++n) {
    std::string candidate = head + "(" + std::to_string(n) + ")" + tail;
    if (!IsExist(candidate)) return candidate;
  }
}

namespace {
// The n-th numbered variant of `path`: the number goes before the base
// name's last dot, or at its end.
std::string NumberedPath(const std::string& path, uint64_t n) {
  const size_t slash = path.rfind('/');
  const size_t base = slash == std::string::npos ? 0 : slash + 1;
  size_t dot = path.rfind('.');
  if (dot == std::string::npos || dot <= base) dot = path.size();
  return path.substr(0, dot) + "(" + std::to_string(n) + ")" + path.substr(dot);
}
}  // namespace

zel::Result<std::string> PlaceNewFile(const std::string& temp, const std::string& wanted) {
  for (uint64_t n = 0; n < 100000; ++n) {
    const std::string candidate = n == 0 ? wanted : NumberedPath(wanted, n);
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, candidate.c_str(), RENAME_NOREPLACE) == 0) return candidate;
    int e = errno;
    if (e == EINVAL || e == ENOSYS) {
      // A file system without the no-replace rename: a hard link fails on an
      // existing name as well.
      if (::link(temp.c_str(), candidate.c_str()) == 0) {
        ::unlink(temp.c_str());
        return candidate;
      }
      e = errno;
    }
    if (e != EEXIST) return internal::PathError("rename", candidate, e);
  }
  return zel::Error("no free name for " + wanted);
}

zel::Result<std::string> MakePrivateDirBeside(const std::string& path, const std::string& what) {
  std::filesystem::path p(path);
  std::filesystem::path dir = p.parent_path();
  if (dir.empty()) dir = ".";
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) return zel::Errorf("the directory of %s does not exist", path);
  std::string tmpl = (dir / ("." + p.filename().string() + "." + what + "-XXXXXX")).string();
  if (::mkdtemp(tmpl.data()) == nullptr) return internal::PathError("mkdir", tmpl, errno);
  return tmpl;
}

std::string ProjectPath() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return "";
  std::string dir = exe.parent_path().string();
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

}  // namespace corvane::util::fileutil
