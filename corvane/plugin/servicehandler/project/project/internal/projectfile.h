// The project file: one device's or several devices' exported project in one
// file.
//
//   offset 0      "ZephProject" (11 bytes)
//          11     tag 0, u16 L, L bytes header JSON {"version","MD5"}
//          15+L   tag 1, u16 N, N bytes description JSON
//                 {"projectId","projectName","nodeList":[...]}
//          19+L+N one block per node: tag 2, u32 C, C bytes of device content
//
// Integers are little-endian. MD5 is the lower-case hex digest of every byte
// from 15+L to the end.
//
//   auto info = projectfile::Check("/data/show.kprj");
//   if (!info.ok()) return info.error();     // the exact failure text
//   // info->nodes[i] describes the block at info->positions[i]
//
//   projectfile::Description d{.projectId = "p1", .projectName = "show", .nodes = nodes};
//   zel::Error err = projectfile::Write("/data/out.kprj", "1.0.0", d, blocks, onStep);
//
// Check reads only the heads of the blocks and one MD5 pass over the file;
// Write copies the device blocks once and digests them while writing.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/common/protocol/model/device.h"
#include "zel/result.h"

namespace corvane::servicehandler::project::project::projectfile {

inline constexpr std::string_view kMagic = "ZephProject";
inline constexpr size_t HeadFixedInformationLength = 11;
inline constexpr uint16_t FileHeaderTag = 0;
inline constexpr uint16_t DescriptionFileTag = 1;
inline constexpr uint16_t DeviceProjectFileTag = 2;
inline constexpr size_t TLVTagLength = 2;
inline constexpr size_t TLVLenLength = 2;
inline constexpr size_t DeviceContentLength = 4;
inline constexpr size_t kCopyChunk = 1048576;

// Where one device block lies: its start and the bytes of the whole block
// (tag and length field included).
struct TlvPosition {
  int64_t offset = 0;
  int64_t length = 0;
  bool operator==(const TlvPosition&) const = default;
};

struct ProjectFileInfo {
  std::vector<corvane::protocol::model::ProjectNodeInfo> nodes;
  std::vector<TlvPosition> positions;
  std::string path;
  std::string projectId;
  std::string projectName;
};

// The file's description and block positions, or the error that rejects it:
//   "exportProject checkFile failed: head fixed information wrong!"
//   "exportProject checkFile failed: File HeadTag wrong!"
//   "exportProject checkFile failed: DescriptionFileTag wrong!"
//   "exportProject checkFile failed: DeviceProjectFileTag wrong!"
//   "exportProject checkFile failed: DeviceProjectFile runs past the end of the file"
//   "exportProject checkFile failed: <read error>" (a short read: "EOF", "unexpected EOF")
//   "md5check failed, expect:<header's MD5> fact:<computed MD5>"
// `log` (may be empty) receives the log lines of the failing step.
zel::Result<ProjectFileInfo> Check(const std::string& path,
                                   const std::function<void(const std::string&)>& log = {});

// The description written into a file.
struct Description {
  std::string projectId;
  std::string projectName;
  std::vector<corvane::protocol::model::ProjectNodeInfo> nodes;
};

// Bytes copied into the new file's block area: `length` bytes of `path` from
// `offset`.
struct BlockSource {
  std::string path;
  int64_t offset = 0;
  int64_t length = 0;
};

// The steps Write reports after each is on disk.
enum class Step { Header, Description, Blocks };

// Writes a whole project file at `path` (created or truncated): placeholder
// header, description, the blocks in order, then the header with `version`
// and the MD5. A header or description over 65535 bytes is refused before
// anything is written ("project file header is too long: %d bytes",
// "project file description is too long: %d bytes"); a source that ends
// before its block does fails the copy ("block source %s ends early"). Every
// error names its step: "build ProjectFile Header failed: ", "... JsonStream
// failed: ", "... Content failed: ", "... writeMD5 failed: ".
zel::Error Write(const std::string& path, const std::string& version, const Description& description,
                 const std::vector<BlockSource>& blocks, const std::function<void(Step)>& onStep = {});

// The description JSON as written (nodes in their record's key order).
std::string DescriptionJSON(const Description& description);
// The header JSON as written: {"version":...,"MD5":...}.
std::string HeaderJSON(const std::string& version, const std::string& md5);

// The ending of a per-device file's name ("<sn>.single.kprj").
inline constexpr std::string_view kSingleSuffix = ".single.kprj";

}  // namespace corvane::servicehandler::project::project::projectfile
