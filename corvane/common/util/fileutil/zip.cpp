// Zip archives through libzip. The archive is written straight into the file
// that ZipFiles creates (an archive source of our own over its descriptor), so
// an archive broken off by an error keeps what was written up to then.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "corvane/common/util/fileutil/fileutil.h"
#include "corvane/common/util/internal/oserror.h"
#include "corvane/common/util/internal/walk.h"

namespace corvane::util::fileutil {
namespace {

namespace fs = std::filesystem;
using internal::ErrnoText;
using internal::PathError;

constexpr size_t kArchiveBufferSize = 4096;
constexpr size_t kDirCopyBufferSize = 65536;

std::string ZipErrorText(zip_error_t* e) { return zip_error_strerror(e); }

zel::Result<std::string> Absolute(const std::string& p) {
  std::error_code ec;
  fs::path abs = fs::absolute(p, ec);
  if (ec) return zel::Error(ec.message());
  return abs.lexically_normal().string();
}

// ---- The archive file: a write-only libzip source over a descriptor. ----

struct ArchiveFile {
  int fd = -1;
  off_t readPos = 0;   // libzip insists on a readable archive source
  std::string buffer;  // up to kArchiveBufferSize bytes not yet written
  zip_error_t error;

  bool Flush() {
    size_t off = 0;
    while (off < buffer.size()) {
      ssize_t n = write(fd, buffer.data() + off, buffer.size() - off);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        zip_error_set(&error, ZIP_ER_WRITE, errno);
        return false;
      }
      off += static_cast<size_t>(n);
    }
    buffer.clear();
    return true;
  }

  zip_int64_t Write(const void* data, zip_uint64_t len) {
    const char* p = static_cast<const char*>(data);
    if (buffer.size() + len > kArchiveBufferSize && !Flush()) return -1;
    if (len >= kArchiveBufferSize) {
      buffer.assign(p, len);
      if (!Flush()) return -1;
    } else {
      buffer.append(p, len);
    }
    return static_cast<zip_int64_t>(len);
  }

  static zip_int64_t Callback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    auto* self = static_cast<ArchiveFile*>(state);
    switch (cmd) {
      case ZIP_SOURCE_STAT:  // a new archive: nothing to read
        zip_error_set(&self->error, ZIP_ER_READ, ENOENT);
        return -1;
      case ZIP_SOURCE_OPEN:
        self->readPos = 0;
        return 0;
      case ZIP_SOURCE_READ: {
        if (!self->Flush()) return -1;
        ssize_t n = pread(self->fd, data, len, self->readPos);
        if (n < 0) {
          zip_error_set(&self->error, ZIP_ER_READ, errno);
          return -1;
        }
        self->readPos += n;
        return n;
      }
      case ZIP_SOURCE_CLOSE:
        return 0;
      case ZIP_SOURCE_SEEK: {
        struct stat st {};
        if (!self->Flush() || fstat(self->fd, &st) != 0) return -1;
        zip_int64_t pos = zip_source_seek_compute_offset(static_cast<zip_uint64_t>(self->readPos),
                                                         static_cast<zip_uint64_t>(st.st_size),
                                                         data, len, &self->error);
        if (pos < 0) return -1;
        self->readPos = static_cast<off_t>(pos);
        return 0;
      }
      case ZIP_SOURCE_TELL:
        return static_cast<zip_int64_t>(self->readPos);
      case ZIP_SOURCE_BEGIN_WRITE:
        return 0;
      case ZIP_SOURCE_WRITE:
        return self->Write(data, len);
      case ZIP_SOURCE_TELL_WRITE: {
        off_t pos = lseek(self->fd, 0, SEEK_CUR);
        if (pos < 0) {
          zip_error_set(&self->error, ZIP_ER_TELL, errno);
          return -1;
        }
        return static_cast<zip_int64_t>(pos) + static_cast<zip_int64_t>(self->buffer.size());
      }
      case ZIP_SOURCE_SEEK_WRITE: {
        auto* args = ZIP_SOURCE_GET_ARGS(zip_source_args_seek_t, data, len, &self->error);
        if (!args || !self->Flush()) return -1;
        if (lseek(self->fd, args->offset, args->whence) < 0) {
          zip_error_set(&self->error, ZIP_ER_SEEK, errno);
          return -1;
        }
        return 0;
      }
      case ZIP_SOURCE_COMMIT_WRITE:
        if (!self->Flush()) return -1;
        fsync(self->fd);
        return 0;
      case ZIP_SOURCE_ROLLBACK_WRITE:
        self->Flush();  // what was written stays
        return 0;
      case ZIP_SOURCE_REMOVE: {
        // No entries: leave a valid empty archive (its end record only).
        static const unsigned char kEmpty[22] = {'P', 'K', 5, 6};
        if (ftruncate(self->fd, 0) != 0 || lseek(self->fd, 0, SEEK_SET) < 0 ||
            write(self->fd, kEmpty, sizeof kEmpty) != sizeof kEmpty) {
          zip_error_set(&self->error, ZIP_ER_WRITE, errno);
          return -1;
        }
        return 0;
      }
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&self->error, data, len);
      case ZIP_SOURCE_FREE:
        return 0;
      case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(
            ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
            ZIP_SOURCE_STAT, ZIP_SOURCE_BEGIN_WRITE, ZIP_SOURCE_WRITE, ZIP_SOURCE_TELL_WRITE,
            ZIP_SOURCE_SEEK_WRITE, ZIP_SOURCE_COMMIT_WRITE, ZIP_SOURCE_ROLLBACK_WRITE,
            ZIP_SOURCE_REMOVE, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SUPPORTS, -1);
      default:
        zip_error_set(&self->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
  }
};

// ---- One entry: a libzip source that reads a file and reports progress. ----

struct Run {
  FileProcess progress;
  const std::function<void(FileProcess)>* onProcess = nullptr;
  // The first failure inside the writer: the source it belongs to and its error.
  std::string failedSource;
  zel::Error failure;

  void Report() {
    if (*onProcess) (*onProcess)(progress);
  }
};

struct EntrySource {
  Run* run = nullptr;
  std::string file;        // the file to read
  std::string source;      // the absolute source it belongs to
  bool singleFile = true;  // single file: progress per piece; else once per file
  time_t mtime = 0;

  int fd = -1;
  std::string piece;
  size_t pieceOff = 0;
  uint64_t fileBytes = 0;
  bool done = false;
  zip_error_t error;

  zip_int64_t Fail(zel::Error err, int zipCode, int sysErr) {
    if (!run->failure) {
      run->failure = std::move(err);
      run->failedSource = source;
    }
    zip_error_set(&error, zipCode, sysErr);
    return -1;
  }

  zip_int64_t Read(char* out, zip_uint64_t len) {
    if (pieceOff == piece.size()) {
      if (done) return 0;
      piece.resize(singleFile ? copyBufferSize : kDirCopyBufferSize);
      ssize_t n;
      do {
        n = read(fd, piece.data(), piece.size());
      } while (n < 0 && errno == EINTR);
      if (n < 0) {
        int err = errno;
        zel::Error e =
            singleFile ? zel::Error("read form src failed: " + PathError("read", file, err).Text())
                       : zel::Errorf("copy file(%s) failed, err: %v", source,
                                     PathError("read", file, err));
        return Fail(e, ZIP_ER_READ, err);
      }
      piece.resize(static_cast<size_t>(n));
      pieceOff = 0;
      if (n == 0) {
        done = true;
        ++run->progress.CurrentCount;
        if (!singleFile) run->progress.CurrentSize += fileBytes;
        run->Report();
        return 0;
      }
    }
    size_t take = std::min<size_t>(len, piece.size() - pieceOff);
    std::memcpy(out, piece.data() + pieceOff, take);
    pieceOff += take;
    fileBytes += take;
    if (singleFile && pieceOff == piece.size()) {
      run->progress.CurrentSize += piece.size();
      run->Report();
    }
    return static_cast<zip_int64_t>(take);
  }

  static zip_int64_t Callback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    auto* self = static_cast<EntrySource*>(state);
    switch (cmd) {
      case ZIP_SOURCE_OPEN:
        self->fd = open(self->file.c_str(), O_RDONLY | O_CLOEXEC);
        if (self->fd < 0) {
          int err = errno;
          return self->Fail(zel::Errorf("open file(%s) failed, err: %v", self->file,
                                        PathError("open", self->file, err)),
                            ZIP_ER_OPEN, err);
        }
        return 0;
      case ZIP_SOURCE_READ:
        return self->Read(static_cast<char*>(data), len);
      case ZIP_SOURCE_CLOSE:
        if (self->fd >= 0) close(self->fd);
        self->fd = -1;
        std::string().swap(self->piece);
        return 0;
      case ZIP_SOURCE_STAT: {
        auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &self->error);
        if (!st) return -1;
        zip_stat_init(st);
        st->mtime = self->mtime;
        st->valid |= ZIP_STAT_MTIME;
        return sizeof(zip_stat_t);
      }
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&self->error, data, len);
      case ZIP_SOURCE_FREE:
        if (self->fd >= 0) close(self->fd);
        self->fd = -1;
        return 0;
      case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                              ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                              ZIP_SOURCE_SUPPORTS, -1);
      default:
        zip_error_set(&self->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
  }
};

class Packer {
 public:
  Packer(zip_t* za, Run* run) : za_(za), run_(run) {}

  // Adds one entry; false with the header error when libzip refuses it.
  zel::Error Add(const std::string& name, const std::string& file, const std::string& source,
                 bool singleFile, time_t mtime) {
    auto src = std::make_unique<EntrySource>();
    src->run = run_;
    src->file = file;
    src->source = source;
    src->singleFile = singleFile;
    src->mtime = mtime;
    zip_error_init(&src->error);
    zip_source_t* zs = zip_source_function(za_, &EntrySource::Callback, src.get());
    if (!zs) return zel::Error(zip_strerror(za_));
    zip_int64_t idx = zip_file_add(za_, name.c_str(), zs, ZIP_FL_ENC_UTF_8);
    if (idx < 0) {
      std::string text = zip_strerror(za_);
      zip_source_free(zs);
      return zel::Error(text);
    }
    zip_set_file_compression(za_, static_cast<zip_uint64_t>(idx), ZIP_CM_DEFLATE, 0);
    sources_.push_back(std::move(src));
    return {};
  }

  ~Packer() {
    for (auto& s : sources_) zip_error_fini(&s->error);
  }

 private:
  zip_t* za_;
  Run* run_;
  std::vector<std::unique_ptr<EntrySource>> sources_;
};

zel::Error PackSource(Packer& packer, const std::string& abs, const struct stat& st) {
  if (!S_ISDIR(st.st_mode)) {
    if (auto err = packer.Add(fs::path(abs).filename().string(), abs, abs, true, st.st_mtime)) {
      return zel::Errorf("create zip header for src(%s) failed, err: %v", abs, err);
    }
    return {};
  }
  const fs::path parent = fs::path(abs).parent_path();
  return internal::Walk(
      abs, [&](const std::string& p, const struct stat* s, const zel::Error& e) -> zel::Error {
        if (e) return e;
        if (S_ISDIR(s->st_mode)) return {};
        std::string name = fs::path(p).lexically_relative(parent).generic_string();
        if (auto err = packer.Add(name, p, abs, false, s->st_mtime)) {
          return zel::Errorf("create zip header for file(%s) failed, err: %v", abs, err);
        }
        return {};
      });
}

}  // namespace

zel::Error ZipFiles(const std::vector<std::string>& srcPath, const std::string& destPath,
                    const std::function<void(FileProcess)>& onProcess) {
  zel::Result<std::string> dest = Absolute(destPath);
  if (!dest) {
    return zel::Errorf("get absolute path for path(%s) failed, err: %v", destPath, dest.error());
  }

  Run run;
  run.onProcess = &onProcess;
  for (const auto& src : srcPath) {
    zel::Result<std::string> abs = Absolute(src);
    if (!abs)
      return zel::Errorf("get absolute path for path(%s) failed, err: %v", src, abs.error());
    if (*abs == *dest) return zel::Error("srcPath and destPath are the same path");
    struct stat st {};
    if (stat(abs->c_str(), &st) != 0) {
      return zel::Errorf("file(%s) state is invalid, err: %v", src, PathError("stat", *abs, errno));
    }
    zel::Result<CountAndSize> cs = GetFileCountAndSize(*abs);
    if (!cs) return cs.error();
    run.progress.TotalCount += cs->count;
    run.progress.TotalSize += cs->size;
  }

  // An old archive is replaced only once every source checked out; a
  // directory in the archive's place is never removed and fails the run.
  struct stat old {};
  if (lstat(dest->c_str(), &old) == 0 && S_ISDIR(old.st_mode)) {
    return zel::Errorf("delete file(%s) failed, err: %v", *dest,
                       PathError("remove", *dest, EISDIR));
  }
  if (auto err = DeleteFile({*dest})) {
    return zel::Errorf("delete file(%s) failed, err: %v", *dest, err);
  }

  std::string dir = fs::path(*dest).parent_path().string();
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return zel::Errorf("make dir(%s) failed, err: %v", dir, PathError("mkdir", dir, ec));

  ArchiveFile file;
  zip_error_init(&file.error);
  file.fd = open(dest->c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (file.fd < 0) {
    int err = errno;
    zip_error_fini(&file.error);
    return zel::Errorf("create file(%s) failed, err: %v", *dest, PathError("open", *dest, err));
  }

  zel::Error result;
  zip_error_t openErr;
  zip_error_init(&openErr);
  zip_source_t* archiveSrc = zip_source_function_create(&ArchiveFile::Callback, &file, &openErr);
  zip_t* za =
      archiveSrc ? zip_open_from_source(archiveSrc, ZIP_CREATE | ZIP_TRUNCATE, &openErr) : nullptr;
  if (!za) {
    result = zel::Errorf("create file(%s) failed, err: %s", *dest, ZipErrorText(&openErr));
    if (archiveSrc) zip_source_free(archiveSrc);
  } else {
    {
      Packer packer(za, &run);
      for (const auto& src : srcPath) {
        std::string abs = *Absolute(src);
        struct stat st {};
        if (stat(abs.c_str(), &st) != 0) {
          result =
              zel::Errorf("file(%s) state is invalid, err: %v", src, PathError("stat", abs, errno));
          break;
        }
        if (auto err = PackSource(packer, abs, st)) {
          result = zel::Errorf("zip file(%s) failed : %v", abs, err);
          break;
        }
      }
      // Writes every entry added so far, then the archive's directory.
      if (zip_close(za) != 0) {
        if (!result) {
          result = run.failure
                       ? zel::Errorf("zip file(%s) failed : %v", run.failedSource, run.failure)
                       : zel::Errorf("zip(%s) flush failed, err: %s", *dest, zip_strerror(za));
        }
        zip_discard(za);
      }
    }
  }
  zip_error_fini(&openErr);
  file.Flush();
  fsync(file.fd);
  close(file.fd);
  zip_error_fini(&file.error);
  return result;
}

// ---- Reading ----

zel::Result<std::shared_ptr<ZipReader>> ZipReader::Open(const std::string& path) {
  int code = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (!za) {
    zip_error_t e;
    zip_error_init_with_code(&e, code);
    zel::Error err = zel::Errorf("open %s: %s", path, zip_error_strerror(&e));
    zip_error_fini(&e);
    return err;
  }
  std::shared_ptr<ZipReader> reader(new ZipReader());
  reader->archive_ = za;
  reader->path_ = path;
  zip_int64_t n = zip_get_num_entries(za, 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    zip_stat_t st;
    if (zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st) != 0) continue;
    ZipEntry e;
    e.index = static_cast<uint64_t>(i);
    e.name = st.name ? st.name : "";
    e.isDir = !e.name.empty() && e.name.back() == '/';
    e.size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
    zip_uint8_t opsys = 0;
    zip_uint32_t attr = 0;
    if (zip_file_get_external_attributes(za, e.index, 0, &opsys, &attr) == 0 &&
        opsys == ZIP_OPSYS_UNIX && ((attr >> 16) & 0777) != 0) {
      e.mode = (attr >> 16) & 0777;
    } else {
      e.mode = e.isDir ? 0755 : 0644;
    }
    reader->entries_.push_back(std::move(e));
  }
  return reader;
}

ZipReader::~ZipReader() {
  if (archive_) zip_discard(static_cast<zip_t*>(archive_));
}

zel::Error ZipReader::ReadEntry(const ZipEntry& entry,
                                const std::function<zel::Error(const char*, size_t)>& sink) const {
  auto* za = static_cast<zip_t*>(archive_);
  zip_stat_t st;
  if (zip_stat_index(za, entry.index, 0, &st) != 0) {
    return zel::Errorf("zip: %s: %s", entry.name, zip_strerror(za));
  }
  if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE) {
    return zel::Errorf("zip: %s: encrypted entries are not supported", entry.name);
  }
  zip_file_t* f = zip_fopen_index(za, entry.index, 0);
  if (!f) return zel::Errorf("zip: %s: %s", entry.name, zip_strerror(za));
  std::string buf(65536, '\0');
  zel::Error err;
  for (;;) {
    zip_int64_t n = zip_fread(f, buf.data(), buf.size());
    if (n < 0) {
      err = zel::Errorf("zip: %s: %s", entry.name, zip_file_strerror(f));
      break;
    }
    if (n == 0) break;
    if ((err = sink(buf.data(), static_cast<size_t>(n)))) break;
  }
  zip_fclose(f);
  return err;
}

}  // namespace corvane::util::fileutil
