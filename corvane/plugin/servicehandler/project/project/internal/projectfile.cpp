#include "corvane/plugin/servicehandler/project/project/internal/projectfile.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "corvane/common/util/md5check/md5check.h"
#include "zel/format.h"
#include "zel/json.h"

namespace corvane::servicehandler::project::project::projectfile {

namespace model = corvane::protocol::model;

namespace {

constexpr const char* kCheckFailed = "exportProject checkFile failed: ";

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() {
    int f = fd_;
    fd_ = -1;
    return f;
  }

 private:
  int fd_;
};

std::string ErrnoText(int e) { return std::strerror(e); }

// Exactly `n` bytes at `offset`, or the read's error ("EOF" for a short read).
zel::Error ReadAt(int fd, int64_t offset, void* buf, size_t n) {
  auto* p = static_cast<char*>(buf);
  size_t got = 0;
  while (got < n) {
    ssize_t r = ::pread(fd, p + got, n - got, static_cast<off_t>(offset + static_cast<int64_t>(got)));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return zel::Error(std::string(kCheckFailed) + ErrnoText(errno));
    if (r == 0) return zel::Error(std::string(kCheckFailed) + "EOF");
    got += static_cast<size_t>(r);
  }
  return {};
}

uint16_t U16(const unsigned char* b) { return static_cast<uint16_t>(b[0] | (b[1] << 8)); }
uint32_t U32(const unsigned char* b) {
  return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) | (static_cast<uint32_t>(b[2]) << 16) |
         (static_cast<uint32_t>(b[3]) << 24);
}
void Put16(std::string& s, uint16_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>(v >> 8));
}
void Put32(std::string& s, uint32_t v) {
  Put16(s, static_cast<uint16_t>(v & 0xFFFF));
  Put16(s, static_cast<uint16_t>(v >> 16));
}

// Reads tag and u16 length at `offset`, then the JSON behind it.
zel::Result<std::string> ReadTlv16(int fd, int64_t offset, uint16_t wantTag, const char* wrongTag) {
  unsigned char head[TLVTagLength + TLVLenLength];
  if (auto err = ReadAt(fd, offset, head, TLVTagLength)) return err;
  if (U16(head) != wantTag) return zel::Error(std::string(kCheckFailed) + wrongTag);
  if (auto err = ReadAt(fd, offset + 2, head + 2, TLVLenLength)) return err;
  std::string json(U16(head + 2), '\0');
  if (auto err = ReadAt(fd, offset + 4, json.data(), json.size())) return err;
  return json;
}

struct Digest {
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx{EVP_MD_CTX_new(), EVP_MD_CTX_free};
  bool Init() { return ctx && EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) == 1; }
  void Update(const void* p, size_t n) { EVP_DigestUpdate(ctx.get(), p, n); }
  std::string Hex() {
    unsigned char d[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx.get(), d, &len);
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < len; ++i) {
      out += kHex[d[i] >> 4];
      out += kHex[d[i] & 0xF];
    }
    return out;
  }
};

zel::Error WriteAll(int fd, const void* data, size_t n) {
  const auto* p = static_cast<const char*>(data);
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) return zel::Error(ErrnoText(errno));
    p += w;
    n -= static_cast<size_t>(w);
  }
  return {};
}

}  // namespace

std::string HeaderJSON(const std::string& version, const std::string& md5) {
  return zel::json::Marshal(model::ProjectHeaderData{version, md5});
}

std::string DescriptionJSON(const Description& d) {
  model::ProjectJSONStream s;
  s.ProjectID = d.projectId;
  s.ProjectName = d.projectName;
  s.ProjectNodeInfos = zel::List<model::ProjectNodeInfo>::Empty();
  for (const auto& n : d.nodes) s.ProjectNodeInfos.push_back(n);
  return zel::json::Marshal(s);
}

zel::Result<ProjectFileInfo> Check(const std::string& path, const std::function<void(const std::string&)>& log) {
  auto say = [&](const std::string& line) {
    if (log) log(line);
  };
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    zel::Error err("open " + path + ": " + ErrnoText(errno));
    say("importProject open file failed " + err.Text());
    return err;
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    zel::Error err("open " + path + ": not a regular file");
    say("importProject open file failed " + err.Text());
    return err;
  }
  const int64_t size = st.st_size;

  // Header.
  model::ProjectHeaderData header;
  int64_t md5Offset = 0;
  {
    auto fail = [&](zel::Error err, bool wrong) {
      if (wrong) say(err.Text());
      say("checkHeader failed: " + err.Text());
      return err;
    };
    char magic[HeadFixedInformationLength];
    if (auto err = ReadAt(fd.get(), 0, magic, sizeof magic)) return fail(err, false);
    if (std::string_view(magic, sizeof magic) != kMagic) {
      return fail(zel::Error(std::string(kCheckFailed) + "head fixed information wrong!"), true);
    }
    auto json = ReadTlv16(fd.get(), HeadFixedInformationLength, FileHeaderTag, "File HeadTag wrong!");
    if (!json.ok()) return fail(json.error(), json.error().Text().ends_with("wrong!"));
    if (auto err = zel::json::Unmarshal(*json, header)) return fail(err, false);
    if (header.Version.empty() || header.MD5.empty()) {
      return fail(zel::Error(std::string(kCheckFailed) + "File Header version or MD5 is empty"), false);
    }
    md5Offset = static_cast<int64_t>(HeadFixedInformationLength + TLVTagLength + TLVLenLength + json->size());
  }

  // Description.
  ProjectFileInfo info;
  info.path = path;
  int64_t at = md5Offset;
  {
    auto json = ReadTlv16(fd.get(), at, DescriptionFileTag, "DescriptionFileTag wrong!");
    model::ProjectJSONStream desc;
    zel::Error err = json.ok() ? zel::json::Unmarshal(*json, desc) : json.error();
    if (err) {
      if (err.Text().ends_with("wrong!")) say(err.Text());
      say("checkJsonStream failed: " + err.Text());
      return err;
    }
    info.nodes.assign(desc.ProjectNodeInfos.begin(), desc.ProjectNodeInfos.end());
    info.projectId = desc.ProjectID;
    info.projectName = desc.ProjectName;
    at += static_cast<int64_t>(TLVTagLength + TLVLenLength + json->size());
  }

  // Device blocks: each must lie wholly inside the file.
  for (size_t i = 0; i < info.nodes.size(); ++i) {
    unsigned char head[TLVTagLength + DeviceContentLength];
    zel::Error err = ReadAt(fd.get(), at, head, TLVTagLength);
    if (!err && U16(head) != DeviceProjectFileTag) {
      err = zel::Error(std::string(kCheckFailed) + "DeviceProjectFileTag wrong!");
    }
    if (!err) err = ReadAt(fd.get(), at + 2, head + 2, DeviceContentLength);
    const int64_t end = at + static_cast<int64_t>(TLVTagLength + DeviceContentLength) + U32(head + 2);
    if (!err && end > size) {
      err = zel::Error(std::string(kCheckFailed) + "DeviceProjectFile runs past the end of the file");
    }
    if (err) {
      say("checkDeviceProjectContent failed: " + err.Text());
      return err;
    }
    info.positions.push_back({at, end - at});
    at = end;
  }

  // MD5 over everything behind the header block.
  auto md5 = corvane::util::md5check::MD5Sum(path, md5Offset, 0);
  if (!md5.ok()) {
    zel::Error err(std::string(kCheckFailed) + "get file MD5Sum failed: " + md5.error().Text());
    say(err.Text());
    say("checkMd5 failed: " + err.Text());
    return err;
  }
  if (*md5 != header.MD5) {
    zel::Error err = zel::Errorf("md5check failed, expect:%v fact:%v", header.MD5, *md5);
    say(err.Text());
    say("checkMd5 failed: " + err.Text());
    return err;
  }
  return info;
}

zel::Error Write(const std::string& path, const std::string& version, const Description& description,
                 const std::vector<BlockSource>& blocks, const std::function<void(Step)>& onStep) {
  const std::string headerProbe = HeaderJSON(version, std::string(32, '0'));
  if (headerProbe.size() > 0xFFFF) {
    return zel::Errorf("build ProjectFile Header failed: project file header is too long: %d bytes",
                       headerProbe.size());
  }
  const std::string desc = DescriptionJSON(description);
  if (desc.size() > 0xFFFF) {
    return zel::Errorf("build ProjectFile JsonStream failed: project file description is too long: %d bytes",
                       desc.size());
  }
  Fd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (fd.get() < 0) return zel::Error("build ProjectFile Header failed: open " + path + ": " + ErrnoText(errno));

  // 1. Magic, header tag, L and L zero bytes.
  std::string head(kMagic);
  Put16(head, FileHeaderTag);
  Put16(head, static_cast<uint16_t>(headerProbe.size()));
  head.append(headerProbe.size(), '\0');
  if (auto err = WriteAll(fd.get(), head.data(), head.size())) return zel::Error("build ProjectFile Header failed: " + err.Text());
  if (onStep) onStep(Step::Header);

  Digest md5;
  if (!md5.Init()) return zel::Error("build ProjectFile writeMD5 failed: md5: digest unavailable");

  // 2. Description.
  std::string d;
  Put16(d, DescriptionFileTag);
  Put16(d, static_cast<uint16_t>(desc.size()));
  d += desc;
  if (auto err = WriteAll(fd.get(), d.data(), d.size())) return zel::Error("build ProjectFile JsonStream failed: " + err.Text());
  md5.Update(d.data(), d.size());
  if (onStep) onStep(Step::Description);

  // 3. Device blocks, copied in 1 MiB pieces.
  std::vector<char> buf(kCopyChunk);
  for (const BlockSource& b : blocks) {
    Fd src(::open(b.path.c_str(), O_RDONLY | O_CLOEXEC));
    if (src.get() < 0) return zel::Error("build ProjectFile Content failed: open " + b.path + ": " + ErrnoText(errno));
    int64_t left = b.length, off = b.offset;
    while (left > 0) {
      const size_t want = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(buf.size())));
      ssize_t r = ::pread(src.get(), buf.data(), want, static_cast<off_t>(off));
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) return zel::Error("build ProjectFile Content failed: read " + b.path + ": " + ErrnoText(errno));
      if (r == 0) return zel::Errorf("build ProjectFile Content failed: block source %s ends early", b.path);
      if (auto err = WriteAll(fd.get(), buf.data(), static_cast<size_t>(r))) {
        return zel::Error("build ProjectFile Content failed: " + err.Text());
      }
      md5.Update(buf.data(), static_cast<size_t>(r));
      left -= r;
      off += r;
    }
  }
  if (onStep) onStep(Step::Blocks);

  // 4. and 5. The header with the digest of everything behind it.
  const std::string header = HeaderJSON(version, md5.Hex());
  size_t done = 0;
  while (done < header.size()) {
    ssize_t w = ::pwrite(fd.get(), header.data() + done, header.size() - done,
                         static_cast<off_t>(HeadFixedInformationLength + TLVTagLength + TLVLenLength + done));
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) return zel::Error("build ProjectFile writeMD5 failed: " + ErrnoText(errno));
    done += static_cast<size_t>(w);
  }
  if (::fsync(fd.get()) != 0) return zel::Error("build ProjectFile writeMD5 failed: " + ErrnoText(errno));
  if (::close(fd.release()) != 0) return zel::Error("build ProjectFile writeMD5 failed: " + ErrnoText(errno));
  return {};
}

}  // namespace corvane::servicehandler::project::project::projectfile
