// File operations shared by the configuration stores, the database access,
// the system service and the exports.
//
//   zel::Result<std::string> bytes = fileutil::ReadFile2Bytes("config/key.xml");
//   zel::Error err = fileutil::ZipFiles({"logs", "app.log"}, "out/export.zip",
//                                       [](fileutil::FileProcess p) { ... });
//
// Every failure is an error value with its own text; nothing here logs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "zel/format.h"
#include "zel/result.h"

namespace corvane::util::fileutil {

// Progress of a zip run, handed to the progress function as a copy.
struct FileProcess {
  uint64_t CurrentCount = 0;  // files packed so far
  uint64_t TotalCount = 0;    // files to pack
  uint64_t CurrentSize = 0;   // bytes packed so far
  uint64_t TotalSize = 0;     // bytes to pack
  bool operator==(const FileProcess&) const = default;
};

// Read size when a single file is packed: one progress report per piece.
inline constexpr size_t copyBufferSize = 10485760;

// The whole file. "open %s failed, err: %v", "read %s failed, err: %v".
zel::Result<std::string> ReadFile2Bytes(const std::string& path);

// Reads the file and decodes it with `decode`. "ReadFile2Bytes %s failed, err: %v"
// when the file cannot be read; "Unmarshal %s failed, err: %v" with the
// decoder's error. A decoder that fails part-way may leave `info` partly filled.
zel::Error ParseXMLFile(const std::string& path,
                        const std::function<zel::Error(std::string_view xml)>& decode);

// The same for a record whose XML decoder `UnmarshalXML(std::string_view, T&)
// -> zel::Error` is found next to the record's type.
template <class T>
zel::Error ParseXMLFile(const std::string& path, T& info) {
  return ParseXMLFile(path, [&info](std::string_view xml) { return UnmarshalXML(xml, info); });
}

// Whether the path exists (a path whose status cannot be read for another
// reason than its absence counts as existing).
bool IsExist(const std::string& path);

// Creates the directory and its missing parents (0777) unless the path exists.
zel::Error CreateDir(const std::string& filePath);

struct CountAndSize {
  uint64_t count = 0;
  uint64_t size = 0;
};
// Number and total size of the files at or below `path`. On a failure part-way
// the counts gathered so far come with the error.
zel::Result<CountAndSize> GetFileCountAndSize(const std::string& path);

// Deletes each path in order (directories with everything below them);
// missing paths are skipped. The first failure ends the run.
zel::Error DeleteFile(const std::vector<std::string>& paths);

// Packs the sources (files and directories) into a new Deflate zip archive at
// `destPath`, replacing one already there. A file becomes one entry named by
// its base name; a directory's files become entries named by their path from
// the directory's parent ("logs/sub/b.log"). `onProcess` (may be empty) is
// called per 10 MiB piece of a single file, once at its end, and once per
// file of a directory.
zel::Error ZipFiles(const std::vector<std::string>& srcPath, const std::string& destPath,
                    const std::function<void(FileProcess)>& onProcess = {});

// All files below `fileFullPath` whose name ends in the extension
// `fileSuffix` (from the last dot, case counts), in walk order.
zel::Result<std::vector<std::string>> FileForEachComplete(const std::string& fileFullPath,
                                                          const std::string& fileSuffix);

// The path when it does not exist; otherwise its first free numbered variant
// ("log.zip" -> "log(1).zip", "log(2).zip", ...). A path without a dot is
// returned unchanged.
std::string GenerateNewFilePath(const std::string& path);

// Moves the finished file `temp` to `wanted`, or, when that name is taken,
// to its first free numbered variant ("show.kprj" -> "show(1).kprj", a name
// without a dot "logs" -> "logs(1)"); nothing that exists is ever replaced.
// Both paths must lie on one file system. The path the file got.
zel::Result<std::string> PlaceNewFile(const std::string& temp, const std::string& wanted);

// A new private directory (0700) beside `path`: "<dir of path>/.<name of
// path>.<what>-XXXXXX". "the directory of %s does not exist" when there is none.
zel::Result<std::string> MakePrivateDirBeside(const std::string& path, const std::string& what);

// The directory of the running executable, without a separator at the end;
// empty when the executable's path cannot be had.
std::string ProjectPath();

// Reading zip archives (Deflate or stored entries; encrypted entries are refused).
struct ZipEntry {
  uint64_t index = 0;
  std::string name;      // as stored, forward slashes
  bool isDir = false;    // the name ends with '/'
  uint64_t size = 0;     // uncompressed
  uint32_t mode = 0644;  // permission bits when the archive carries them
};

class ZipReader {
 public:
  // Opens an archive; the error is the archive reader's ("open <path>: <reason>").
  static zel::Result<std::shared_ptr<ZipReader>> Open(const std::string& path);
  ~ZipReader();
  ZipReader(const ZipReader&) = delete;
  ZipReader& operator=(const ZipReader&) = delete;

  // The entries in archive order.
  const std::vector<ZipEntry>& Entries() const { return entries_; }
  // Streams the entry's uncompressed bytes to `sink`; a sink error ends the copy
  // and is returned.
  zel::Error ReadEntry(const ZipEntry& entry,
                       const std::function<zel::Error(const char*, size_t)>& sink) const;

 private:
  ZipReader() = default;
  void* archive_ = nullptr;  // zip_t
  std::string path_;
  std::vector<ZipEntry> entries_;
};

}  // namespace corvane::util::fileutil
