// Test packages of the hardware upgrade: zip archives with any entry names
// (directories, traversal names), a "Config.xml" for a list of file names,
// and small stand-in tools written as shell scripts.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace corvane::servicehandler::trellum::upgrade::testing {

// A fresh directory below the system's temporary directory, removed with
// everything in it at the end.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "upgrade-test-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) != nullptr) path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string operator/(const std::string& rel) const { return (path_ / rel).string(); }

 private:
  std::filesystem::path path_;
};

// One archive entry: a name ending in '/' is a directory.
struct ZipItem {
  std::string name;
  std::string data;
};

// Writes the archive; false when libzip refuses.
inline bool WriteZip(const std::string& path, const std::vector<ZipItem>& items) {
  int err = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (za == nullptr) return false;
  for (const auto& item : items) {
    if (!item.name.empty() && item.name.back() == '/') {
      if (zip_dir_add(za, item.name.c_str(), ZIP_FL_ENC_UTF_8) < 0) {
        zip_discard(za);
        return false;
      }
      continue;
    }
    zip_source_t* src = zip_source_buffer(za, item.data.data(), item.data.size(), 0);
    if (src == nullptr || zip_file_add(za, item.name.c_str(), src, ZIP_FL_ENC_UTF_8) < 0) {
      zip_source_free(src);
      zip_discard(za);
      return false;
    }
  }
  return zip_close(za) == 0;
}

// "Config.xml" listing the file names in order.
inline std::string ConfigXml(const std::vector<std::string>& fileNames) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<DataPackage>\n"
      "  <BigMarker>TRELLUM</BigMarker>\n  <ModuleID>7</ModuleID>\n"
      "  <IsSupportFromScratch>true</IsSupportFromScratch>\n";
  for (const auto& name : fileNames) {
    xml += "  <FileInfo>\n    <IsMCUFile>false</IsMCUFile>\n    <FileName>" + name +
           "</FileName>\n    <ExtendNum>0</ExtendNum>\n  </FileInfo>\n";
  }
  return xml + "</DataPackage>\n";
}

inline void WriteText(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

inline std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// An executable shell script.
inline void WriteScript(const std::filesystem::path& path, const std::string& body) {
  WriteText(path, "#!/bin/sh\n" + body);
  ::chmod(path.c_str(), 0755);
}

// A decryption stand-in: the plain image is the enciphered file without its
// first line ("ENC\n"); a file without that line fails with status 3.
inline constexpr char kDecryptScript[] =
    "head -n 1 \"$1\" | grep -qx ENC || { echo \"not enciphered: $1\"; exit 3; }\n"
    "tail -n +2 \"$1\" > \"$2\"\n";

// The enciphered form the stand-in decrypts.
inline std::string Encipher(const std::string& plain) { return "ENC\n" + plain; }

}  // namespace corvane::servicehandler::trellum::upgrade::testing
