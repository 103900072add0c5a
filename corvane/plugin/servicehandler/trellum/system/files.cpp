// The clients' file browser: list, copy and delete, only at or below the
// data disks and the configured roots.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>

#include "corvane/common/util/fileutil/fileutil.h"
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
  const std::string p = CanonicalPath(path);
  if (p.empty()) return std::nullopt;
  for (const auto& root : roots) {
    if (root.empty()) continue;
    if (p == root) return root;
    const std::string prefix = root == "/" ? root : root + "/";
    if (p.compare(0, prefix.size(), prefix) == 0) return root;
  }
  return std::nullopt;
}

zel::Error CheckInside(const std::string& path, const std::vector<std::string>& roots,
                       bool mayBeRoot) {
  auto root = RootOf(path, roots);
  if (!root) return zel::Errorf("path %q is outside the directories the file browser may use", path);
  if (!mayBeRoot && CanonicalPath(path) == *root) {
    return zel::Errorf("path %q is a root of the file browser and cannot be changed", path);
  }
  return {};
}

}  // namespace internal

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
  if (zel::Error err = internal::CheckInside(*dir, FileRoots(), true)) {
    logger_->Error("getFileList refused: %v", err);
    return Fail(err);
  }
  std::error_code ec;
  std::map<std::string, bool> entries;  // by name
  for (fs::directory_iterator it(*dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code tec;
    entries[it->path().filename().string()] = it->symlink_status(tec).type() == fs::file_type::directory;
  }
  if (ec) {
    zel::Error err("getFileList ReadDir failed: " +
                   zel::Format("open %s: %s", *dir, ec.message()));
    logger_->Error("%v", err);
    return Fail(err);
  }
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
  if (name.empty() || name == "." || name == "..") {
    refused = zel::Errorf("source %q names no file", src);
  } else if (zel::Error e = internal::CheckInside(src, roots, false)) {
    refused = e;
  } else if (zel::Error e = internal::CheckInside(dstDir, roots, true)) {
    refused = e;
  } else if (zel::Error e = internal::CheckInside(target, roots, false)) {
    refused = e;
  } else if (internal::CanonicalPath(src) == internal::CanonicalPath(target)) {
    // Opening the target would empty the source.
    refused = zel::Errorf("source %q and target are the same file", src);
  }
  if (refused) {
    logger_->Error("fileCopy refused: %v", refused);
    return Fail(refused);
  }

  std::error_code ec;
  fs::create_directories(dstDir, ec);
  if (ec && !fs::is_directory(dstDir)) {
    logger_->Error(" fileCopy MkdirAll failed: %s", ec.message());
    return Fail(zel::Error(" fileCopy MkdirAll failed"));
  }
  const int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    logger_->Error("fileCopy Open file failed: %s", std::strerror(errno));
    return Fail(zel::Error("fileCopy Open file failed"));
  }
  const int out = ::open(target.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (out < 0) {
    logger_->Error("fileCopy Create file failed: %s", std::strerror(errno));
    ::close(in);
    return Fail(zel::Error("fileCopy Create file failed"));
  }
  std::string copyErr;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(in, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      copyErr = zel::Format("read %s: %s", src, std::strerror(errno));
      break;
    }
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(out, buf + done, static_cast<size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        copyErr = zel::Format("write %s: %s", target, std::strerror(errno));
        break;
      }
      done += w;
    }
    if (!copyErr.empty()) break;
  }
  ::close(in);
  ::close(out);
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
  for (const auto& p : *paths) {
    if (zel::Error err = internal::CheckInside(p, roots, false)) {
      logger_->Error("fileDelete refused: %v", err);
      return Fail(err);
    }
  }
  if (zel::Error err = corvane::util::fileutil::DeleteFile(*paths)) {
    logger_->Error("fileDelete failed%s", err.Text());
    return Fail(zel::Error("fileDelete failed" + err.Text()));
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
