// The clients' file browser: list, copy and delete, only at or below the
// data disks and the configured roots.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <utility>

#include "corvane/plugin/servicehandler/trellum/system/internal/common.h"
#include "corvane/plugin/servicehandler/trellum/system/internal/roots.h"
#include "corvane/plugin/servicehandler/trellum/system/system.h"

namespace corvane::servicehandler::trellum::system {

namespace fs = std::filesystem;
using internal::DataAs;
using internal::Fail;
using internal::Ok;

namespace internal {

std::string CanonicalPath(const std::string& path) {
  if (path.empty()) return {};
  std::error_code ec;
  fs::path p = fs::weakly_canonical(fs::absolute(path, ec), ec);
  if (ec) return {};
  std::string s = p.lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

std::optional<std::string> RootOf(const std::string& path, const std::vector<std::string>& roots) {
  return RootOfCanonical(CanonicalPath(path), roots);
}

std::optional<std::string> RootOfCanonical(const std::string& p,
                                           const std::vector<std::string>& roots) {
  if (p.empty()) return std::nullopt;
  for (const auto& root : roots) {
    if (root.empty()) continue;
    if (p == root) return root;
    const std::string prefix = root == "/" ? root : root + "/";
    if (p.compare(0, prefix.size(), prefix) == 0) return root;
  }
  return std::nullopt;
}

zel::Result<Checked> CheckCanonical(const std::string& path, const std::string& canonical,
                                    const std::vector<std::string>& roots, bool mayBeRoot) {
  auto root = RootOfCanonical(canonical, roots);
  if (!root) return zel::Errorf("path %q is outside the directories the file browser may use", path);
  if (!mayBeRoot && canonical == *root) {
    return zel::Errorf("path %q is a root of the file browser and cannot be changed", path);
  }
  return Checked{canonical, *root};
}

zel::Error CheckInside(const std::string& path, const std::vector<std::string>& roots,
                       bool mayBeRoot) {
  return CheckCanonical(path, CanonicalPath(path), roots, mayBeRoot).error();
}

}  // namespace internal

namespace {

// "<op> <path>: <reason>", the form of the file helpers' errors.
zel::Error PathError(const char* op, const std::string& path, int err) {
  std::string reason = std::generic_category().message(err);
  if (!reason.empty()) {
    reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  }
  return zel::Errorf("%s %s: %s", op, path, reason);
}

// A descriptor closed when it goes out of scope.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      Reset();
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  ~Fd() { Reset(); }
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }

 private:
  void Reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd_ = -1;
};

// The directory that holds the last part of a checked path, reached from its
// root one part at a time without following a link, so that the file opened
// is the one the check saw even when a part is swapped for a link meanwhile.
// `name` is empty when the path is the root itself.
struct Parent {
  Fd dir;
  std::string name;
};

// 0 or the errno of the failing step. With `create`, missing directories on
// the way are made (0777, as MkdirAll does).
int OpenParent(const internal::Checked& checked, bool create, Parent& out) {
  Fd dir(::open(checked.root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!dir.ok()) return errno;
  std::vector<std::string> parts;
  for (const auto& part : fs::path(checked.path).lexically_relative(checked.root)) {
    const std::string s = part.string();
    if (!s.empty() && s != ".") parts.push_back(s);
  }
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    int next = ::openat(dir.get(), parts[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0 && errno == ENOENT && create) {
      if (::mkdirat(dir.get(), parts[i].c_str(), 0777) != 0 && errno != EEXIST) return errno;
      next = ::openat(dir.get(), parts[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (next < 0) return errno;
    dir = Fd(next);
  }
  out.dir = std::move(dir);
  out.name = parts.empty() ? std::string() : parts.back();
  return 0;
}

// Opens the checked path itself (never through a link) with `flags`.
int OpenChecked(const internal::Checked& checked, int flags, mode_t mode, Fd& out) {
  Parent parent;
  if (int err = OpenParent(checked, false, parent)) return err;
  const char* name = parent.name.empty() ? "." : parent.name.c_str();
  const int fd = ::openat(parent.dir.get(), name, flags | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return errno;
  out = Fd(fd);
  return 0;
}

// Removes everything inside the open directory `dir`; 0 or an errno.
int RemoveContents(int dir) {
  const int listFd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listFd < 0) return errno;
  DIR* d = ::fdopendir(listFd);
  if (d == nullptr) {
    const int err = errno;
    ::close(listFd);
    return err;
  }
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
      names.emplace_back(e->d_name);
    }
  }
  ::closedir(d);
  for (const auto& name : names) {
    struct stat st {};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;
      return errno;
    }
    if (S_ISDIR(st.st_mode)) {
      Fd sub(::openat(dir, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!sub.ok()) return errno;
      if (int err = RemoveContents(sub.get())) return err;
      if (::unlinkat(dir, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) return errno;
    } else if (::unlinkat(dir, name.c_str(), 0) != 0 && errno != ENOENT) {
      return errno;
    }
  }
  return 0;
}

// Deletes one checked path as DeleteFile does (a directory with everything in
// it, a file or a link alone; a missing path is no failure), the path's
// directories reached from its root without following links.
zel::Error DeleteChecked(const std::string& path, const internal::Checked& checked) {
  Parent parent;
  int err = OpenParent(checked, false, parent);
  struct stat st {};
  if (err == 0 && ::fstatat(parent.dir.get(), parent.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    err = errno;
  }
  if (err != 0) {
    if (err == ENOENT || err == ENOTDIR) return {};
    return PathError("stat", path, err);
  }
  if (S_ISDIR(st.st_mode)) {
    Fd dir(::openat(parent.dir.get(), parent.name.c_str(),
                    O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    err = dir.ok() ? RemoveContents(dir.get()) : errno;
    if (err == 0 && ::unlinkat(parent.dir.get(), parent.name.c_str(), AT_REMOVEDIR) != 0) {
      err = errno;
    }
  } else if (::unlinkat(parent.dir.get(), parent.name.c_str(), 0) != 0) {
    err = errno;
  }
  if (err != 0 && err != ENOENT) return PathError("remove", path, err);
  return {};
}

// The canonical form of a path to delete: its directory resolved, its own
// name kept, so that a link is removed and not what it points to.
std::string DeletionPath(const std::string& path) {
  std::error_code ec;
  const fs::path abs = fs::absolute(path, ec).lexically_normal();
  if (ec || abs.empty()) return {};
  fs::path name = abs.filename();
  fs::path dir = abs.parent_path();
  if (name.empty()) {  // a trailing separator: the last named part
    name = dir.filename();
    dir = dir.parent_path();
  }
  if (name.empty()) return internal::CanonicalPath(abs.string());  // the file system's root
  const std::string parent = internal::CanonicalPath(dir.string());
  if (parent.empty()) return {};
  return parent == "/" ? "/" + name.string() : parent + "/" + name.string();
}

}  // namespace

std::vector<std::string> Manager::FileRoots() {
  std::vector<std::string> roots;
  if (SystemService) {
    // The disks read before a failure still count.
    auto disks = SystemService->GetUDisks();
    for (const auto& d : disks.value()) roots.push_back(internal::CanonicalPath(d.DeviceID));
  }
  for (const auto& r : config_.FileRoots) roots.push_back(internal::CanonicalPath(r));
  roots.erase(std::remove(roots.begin(), roots.end(), std::string()), roots.end());
  return roots;
}

zel::Reply Manager::GetFileList(const zel::IMessage& message) {
  const auto* dir = DataAs<std::string>(message);
  if (dir == nullptr) {
    logger_->Error("assert message.data to string failed");
    return Fail(zel::Error("assert message.data to string failed"));
  }
  auto checked = internal::CheckCanonical(*dir, internal::CanonicalPath(*dir), FileRoots(), true);
  if (!checked) {
    logger_->Error("getFileList refused: %v", checked.error());
    return Fail(checked.error());
  }
  auto readFailed = [&](int err) {
    zel::Error e("getFileList ReadDir failed: " +
                 zel::Format("open %s: %s", *dir, std::generic_category().message(err)));
    logger_->Error("%v", e);
    return Fail(e);
  };
  Fd listFd;
  if (int err = OpenChecked(*checked, O_RDONLY | O_DIRECTORY, 0, listFd)) return readFailed(err);
  const int dirFd = listFd.get();
  DIR* d = ::fdopendir(::dup(dirFd));
  if (d == nullptr) return readFailed(errno);
  std::map<std::string, bool> entries;  // by name
  while (const dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    struct stat st {};
    const bool isDir =
        ::fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    entries[e->d_name] = isDir;
  }
  ::closedir(d);
  auto out = zel::List<api::FileInfo>::Empty();
  for (const auto& [name, isDir] : entries) {
    if (name.find("System Volume Information") != std::string::npos) continue;
    std::string joined = (fs::path(*dir) / name).lexically_normal().string();
    out.push_back({joined, isDir});
  }
  return Ok(out);
}

zel::Reply Manager::FileCopy(const zel::IMessage& message) {
  const auto* args = DataAs<std::map<std::string, std::string>>(message);
  if (args == nullptr) {
    logger_->Error("assert message.data to *map[string]string failed");
    return Fail(zel::Error("assert message.data to *map[string]string failed"));
  }
  auto get = [args](const char* key) {
    auto it = args->find(key);
    return it == args->end() ? std::string() : it->second;
  };
  const std::string src = get("srcFilePath");
  const std::string dstDir = get("dstDirPath");
  const std::string name = fs::path(src).filename().string();
  const std::string target = (fs::path(dstDir) / name).string();

  const auto roots = FileRoots();
  zel::Error refused;
  zel::Result<internal::Checked> srcChecked = zel::Error();
  zel::Result<internal::Checked> targetChecked = zel::Error();
  if (name.empty() || name == "." || name == "..") {
    refused = zel::Errorf("source %q names no file", src);
  } else if (!(srcChecked = internal::CheckCanonical(src, internal::CanonicalPath(src), roots,
                                                     false))) {
    refused = srcChecked.error();
  } else if (zel::Error e = internal::CheckInside(dstDir, roots, true)) {
    refused = e;
  } else if (!(targetChecked = internal::CheckCanonical(target, internal::CanonicalPath(target),
                                                        roots, false))) {
    refused = targetChecked.error();
  } else if (srcChecked->path == targetChecked->path) {
    // Opening the target would empty the source.
    refused = zel::Errorf("source %q and target are the same file", src);
  }
  if (refused) {
    logger_->Error("fileCopy refused: %v", refused);
    return Fail(refused);
  }

  // The target's directory is made along the checked path, from its root.
  Parent targetDir;
  if (int err = OpenParent(*targetChecked, true, targetDir)) {
    logger_->Error(" fileCopy MkdirAll failed: %s", std::strerror(err));
    return Fail(zel::Error(" fileCopy MkdirAll failed"));
  }
  Fd in;
  if (int err = OpenChecked(*srcChecked, O_RDONLY, 0, in)) {
    logger_->Error("fileCopy Open file failed: %s", std::strerror(err));
    return Fail(zel::Error("fileCopy Open file failed"));
  }
  Fd out(::openat(targetDir.dir.get(), targetDir.name.c_str(),
                  O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!out.ok()) {
    logger_->Error("fileCopy Create file failed: %s", std::strerror(errno));
    return Fail(zel::Error("fileCopy Create file failed"));
  }
  // Emptied only once it is known not to be the source under another name.
  struct stat inSt {}, outSt {};
  if (::fstat(in.get(), &inSt) == 0 && ::fstat(out.get(), &outSt) == 0 &&
      inSt.st_dev == outSt.st_dev && inSt.st_ino == outSt.st_ino) {
    zel::Error err = zel::Errorf("source %q and target are the same file", src);
    logger_->Error("fileCopy refused: %v", err);
    return Fail(err);
  }
  if (::ftruncate(out.get(), 0) != 0) {
    logger_->Error("fileCopy Create file failed: %s", std::strerror(errno));
    return Fail(zel::Error("fileCopy Create file failed"));
  }
  std::string copyErr;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(in.get(), buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      copyErr = zel::Format("read %s: %s", src, std::strerror(errno));
      break;
    }
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(out.get(), buf + done, static_cast<size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        copyErr = zel::Format("write %s: %s", target, std::strerror(errno));
        break;
      }
      done += w;
    }
    if (!copyErr.empty()) break;
  }
  if (!copyErr.empty()) {
    logger_->Error("fileCopy failed%s", copyErr);
    return Fail(zel::Error("fileCopy failed" + copyErr));
  }
  return Ok();
}

zel::Reply Manager::FileDelete(const zel::IMessage& message) {
  const auto* paths = DataAs<std::vector<std::string>>(message);
  if (paths == nullptr) {
    logger_->Error("assert message.data to *[]string failed");
    return Fail(zel::Error("assert message.data to *[]string failed"));
  }
  const auto roots = FileRoots();
  std::vector<internal::Checked> checked;
  for (const auto& p : *paths) {
    auto c = internal::CheckCanonical(p, DeletionPath(p), roots, false);
    if (!c) {
      logger_->Error("fileDelete refused: %v", c.error());
      return Fail(c.error());
    }
    checked.push_back(*c);
  }
  for (size_t i = 0; i < paths->size(); ++i) {
    if (zel::Error err = DeleteChecked((*paths)[i], checked[i])) {
      logger_->Error("fileDelete failed%s", err.Text());
      return Fail(zel::Error("fileDelete failed" + err.Text()));
    }
  }
  return Ok();
}

zel::Reply Manager::GetUDiskList(const zel::IMessage&) {
  if (!SystemService) return Fail(zel::Error("getUDiskList getUDisks failedno host system service"));
  auto disks = SystemService->GetUDisks();
  if (!disks.ok()) {
    logger_->Error("getUDiskList getUDisks failed%s", disks.error().Text());
    return Fail(zel::Error("getUDiskList getUDisks failed" + disks.error().Text()));
  }
  return Ok(*disks);
}

}  // namespace corvane::servicehandler::trellum::system
