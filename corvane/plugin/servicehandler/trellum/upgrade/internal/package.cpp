#include "corvane/plugin/servicehandler/trellum/upgrade/internal/package.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <pugixml.hpp>
#include <type_traits>

#include "corvane/common/util/fileutil/fileutil.h"
#include "zel/format.h"
#include "zel/record.h"

namespace corvane::servicehandler::trellum::upgrade::internal {
namespace {

namespace fs = std::filesystem;
namespace model = protocol::model;

// "<op> <path>: <reason>", the reason as the system words it, in lower case.
zel::Error PathError(std::string_view op, const std::string& path, int err) {
  std::string reason = std::strerror(err);
  if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(reason[0]));
  return zel::Errorf("%s %s: %s", op, path, reason);
}

zel::Error Illegal(std::string_view name) { return zel::Errorf("%s: illegal file path", name); }

// ---- Config.xml ----

std::string_view Trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

zel::Error ParseText(std::string_view raw, std::string& out) {
  out = std::string(raw);
  return {};
}

zel::Error ParseText(std::string_view raw, bool& out) {
  const std::string_view t = Trim(raw);
  if (t.empty() || t == "0" || t == "f" || t == "F" || t == "false" || t == "FALSE" ||
      t == "False") {
    out = false;
  } else if (t == "1" || t == "t" || t == "T" || t == "true" || t == "TRUE" || t == "True") {
    out = true;
  } else {
    return zel::Errorf("strconv.ParseBool: parsing %q: invalid syntax", t);
  }
  return {};
}

zel::Error ParseText(std::string_view raw, int64_t& out) {
  const std::string t(Trim(raw));
  if (t.empty()) {
    out = 0;
    return {};
  }
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(t.c_str(), &end, 10);
  if (end != t.c_str() + t.size() || errno == ERANGE) {
    return zel::Errorf("strconv.ParseInt: parsing %q: invalid syntax", t);
  }
  out = v;
  return {};
}

// Fills the record's fields from the child elements of the same names.
template <class R>
zel::Error DecodeElements(pugi::xml_node node, R& rec) {
  zel::Error err;
  zel::VisitFields(rec, [&](const zel::FieldInfo& f, auto& value) {
    if (err) return;
    using V = std::remove_cvref_t<decltype(value)>;
    if constexpr (std::is_same_v<V, zel::List<model::UpgradeFileInfo>>) {
      const std::string name(model::UpgradeFileInfo::XMLName);
      for (pugi::xml_node child : node.children(name.c_str())) {
        model::UpgradeFileInfo info;
        if ((err = DecodeElements(child, info))) return;
        value.push_back(std::move(info));
      }
    } else {
      pugi::xml_node child = node.child(std::string(f.name).c_str());
      if (child) err = ParseText(child.child_value(), value);
    }
  });
  return err;
}

// ---- Extraction ----

zel::Error WriteEntry(const util::fileutil::ZipReader& reader,
                      const util::fileutil::ZipEntry& entry, const std::string& target,
                      const std::function<void(const std::string&)>& log) {
  // O_NOFOLLOW: a link planted where the file goes is never written through.
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                        static_cast<mode_t>(entry.mode & 0777));
  if (fd < 0) {
    zel::Error err = PathError("open", target, errno);
    log(zel::Format("upgrade create out file failed, path:%v, err:%v", target, err));
    return err;
  }
  zel::Error err = reader.ReadEntry(entry, [&](const char* data, size_t n) -> zel::Error {
    while (n > 0) {
      const ssize_t w = ::write(fd, data, n);
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return PathError("write", target, errno);
      data += w;
      n -= static_cast<size_t>(w);
    }
    return {};
  });
  if (::close(fd) != 0 && !err) err = PathError("close", target, errno);
  if (err) log(zel::Format("upgrade copy file data failed, err:%v", err));
  return err;
}

zel::Error MakeDirs(const std::string& path) {
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec) return PathError("mkdir", path, ec.value());
  return {};
}

}  // namespace

zel::Result<std::string> JoinInside(const std::string& base, std::string_view name) {
  std::string rel(name);
  std::replace(rel.begin(), rel.end(), '\\', '/');
  if (!rel.empty() && rel.front() == '/') return Illegal(name);
  std::vector<std::string> parts;
  for (size_t pos = 0; pos <= rel.size();) {
    const size_t slash = std::min(rel.find('/', pos), rel.size());
    std::string part = rel.substr(pos, slash - pos);
    if (part == "..") return Illegal(name);
    if (!part.empty() && part != ".") parts.push_back(std::move(part));
    pos = slash + 1;
  }
  fs::path target = base.empty() ? fs::path() : fs::path(base);
  for (const auto& part : parts) {
    target /= part;
    // A link below the base could point anywhere: refuse to go through it.
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(target, ec))) return Illegal(name);
  }
  std::string out = target.lexically_normal().string();
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  if (out.empty()) out = base.empty() ? "." : base;
  return out;
}

zel::Result<std::string> Unzip(const std::string& archivePath,
                               const std::function<void(const std::string&)>& log) {
  auto opened = util::fileutil::ZipReader::Open(archivePath);
  if (!opened.ok()) {
    log(zel::Format("upgrade unzip file err:%v", opened.error()));
    return opened.error();
  }
  const auto& reader = **opened;
  std::string dir = fs::path(archivePath).parent_path().string();
  if (dir.empty()) dir.assign(1, '.');  // not = ".": g++ 12 warns falsely (-Wrestrict)
  std::string packageDir;
  for (const auto& entry : reader.Entries()) {
    auto target = JoinInside(dir, entry.name);
    if (!target.ok()) {
      log(zel::Format("upgrade unzip file err:%v", target.error()));
      return target.error();
    }
    if (entry.isDir) {
      if (zel::Error err = MakeDirs(*target)) {
        log(zel::Format("upgrade create dir path:%v, err:%v", *target, err));
        return err;
      }
      packageDir = *target;
      continue;
    }
    const std::string parent = fs::path(*target).parent_path().string();
    if (!parent.empty()) {
      if (zel::Error err = MakeDirs(parent)) {
        log(zel::Format("upgrade create file dir path:%v, err:%v", parent, err));
        return err;
      }
    }
    if (zel::Error err = WriteEntry(reader, entry, *target, log)) return err;
  }
  return packageDir;
}

zel::Result<std::string> ReadFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return PathError("open", path, errno);
  std::string data;
  char buf[65536];
  while (true) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      ::close(fd);
      return PathError("read", path, err);
    }
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return data;
}

zel::Result<model::UpgradeConfig> DecodeUpgradeConfig(std::string_view xml) {
  pugi::xml_document doc;
  const pugi::xml_parse_result parsed = doc.load_buffer(xml.data(), xml.size());
  if (!parsed) {
    return zel::Errorf("XML syntax error at offset %d: %s", static_cast<long long>(parsed.offset),
                       parsed.description());
  }
  pugi::xml_node root = doc.document_element();
  if (!root) return zel::Error("EOF");
  if (std::string_view(root.name()) != model::UpgradeConfig::XMLName) {
    return zel::Errorf("expected element type <%s> but have <%s>", model::UpgradeConfig::XMLName,
                       root.name());
  }
  model::UpgradeConfig cfg;
  if (zel::Error err = DecodeElements(root, cfg)) return err;
  return cfg;
}

}  // namespace corvane::servicehandler::trellum::upgrade::internal
