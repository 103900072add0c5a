// Quorin media servers and their programs, and the media-server frame as it
// is held in memory.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "corvane/common/protocol/model/messages.h"
#include "zel/record.h"

namespace corvane::protocol::model {

// ---- Media-server frame ------------------------------------------------------------

// The first four bytes of every media-server frame (bytes CC 55 CC 55).
inline constexpr uint32_t FrameDelimiter = 0x55CC55CC;
// The protocol version every media-server frame carries.
inline constexpr uint16_t Version = 0x0101;

// The 12-byte head of a media-server frame. Its first field, the delimiter,
// is the member `Delimiter` (a member cannot share its record's name); its
// field name in texts is "Head".
struct Head {
  uint32_t Delimiter = 0;
  uint16_t PacketType = 0;
  uint16_t ProtocolVersion = 0;
  uint16_t Sequence = 0;
  uint16_t ContentLength = 0;

  bool operator==(const Head&) const = default;
  static constexpr std::string_view TypeName = "model.Head";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("Head", &Head::Delimiter, ""),
        zel::Field("PacketType", &Head::PacketType, ""),
        zel::Field("ProtocolVersion", &Head::ProtocolVersion, ""),
        zel::Field("Sequence", &Head::Sequence, ""),
        zel::Field("ContentLength", &Head::ContentLength, ""),
    };
  }
};

// One content of a media-server frame: tag, value length and value.
struct Content {
  uint16_t Tag = 0;
  uint16_t Length = 0;
  zel::Bytes Value;

  bool operator==(const Content&) const = default;
  static constexpr std::string_view TypeName = "model.Content";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("Tag", &Content::Tag, ""),
        zel::Field("Length", &Content::Length, ""),
        zel::Field("Value", &Content::Value, ""),
    };
  }
};

// Internal: a media-server frame in memory.
struct TLVFrame {
  model::Head Head;
  zel::List<Content> Data;

  bool operator==(const TLVFrame&) const = default;
  static constexpr std::string_view TypeName = "model.TLVFrame";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("Head", &TLVFrame::Head, ""),
        zel::Field("Data", &TLVFrame::Data, ""),
    };
  }
};

// ---- Media servers -------------------------------------------------------------------

struct MediaProgram {
  int64_t ProgramID = 0;
  std::string ProgramName;
  std::string IconURL;
  int64_t ProgramIndex = 0;
  int64_t IsEmpty = 0;

  bool operator==(const MediaProgram&) const = default;
  static constexpr std::string_view TypeName = "model.MediaProgram";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("ProgramID", &MediaProgram::ProgramID, "programId"),
        zel::Field("ProgramName", &MediaProgram::ProgramName, "programName"),
        zel::Field("IconURL", &MediaProgram::IconURL, "iconUrl"),
        zel::Field("ProgramIndex", &MediaProgram::ProgramIndex, "programIndex"),
        zel::Field("IsEmpty", &MediaProgram::IsEmpty, "isEmpty"),
    };
  }
};

// The common part of the media-server records, embedded in them.
struct MediaBase {
  int64_t ServerID = 0;
  std::string Name;
  int64_t State = 0;
  std::string IP;
  int64_t Port = 0;
  int64_t Type = 0;
  std::string Version;

  bool operator==(const MediaBase&) const = default;
  static constexpr std::string_view TypeName = "model.MediaBase";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("ServerID", &MediaBase::ServerID, "serverId"),
        zel::Field("Name", &MediaBase::Name, "name"),
        zel::Field("State", &MediaBase::State, "state"),
        zel::Field("IP", &MediaBase::IP, "ip"),
        zel::Field("Port", &MediaBase::Port, "port"),
        zel::Field("Type", &MediaBase::Type, "type"),
        zel::Field("Version", &MediaBase::Version, "version"),
    };
  }
};

struct MediaServerDetail {
  model::MediaBase MediaBase;
  std::string HostName;
  zel::List<MediaProgram> Programs;

  bool operator==(const MediaServerDetail&) const = default;
  static constexpr std::string_view TypeName = "model.MediaServerDetail";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Embed("MediaBase", &MediaServerDetail::MediaBase),
        zel::Field("HostName", &MediaServerDetail::HostName, "hostName"),
        zel::Field("Programs", &MediaServerDetail::Programs, "programs"),
    };
  }
};

struct MediaServerList {
  model::PageData PageData;
  zel::List<MediaServerDetail> List;

  bool operator==(const MediaServerList&) const = default;
  static constexpr std::string_view TypeName = "model.MediaServerList";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Embed("PageData", &MediaServerList::PageData),
        zel::Field("List", &MediaServerList::List, "list"),
    };
  }
};

struct MediaServerQuery {
  model::MediaBase MediaBase;
  int64_t Limit = 0;
  int64_t Page = 0;

  bool operator==(const MediaServerQuery&) const = default;
  static constexpr std::string_view TypeName = "model.MediaServerQuery";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Embed("MediaBase", &MediaServerQuery::MediaBase),
        zel::Field("Limit", &MediaServerQuery::Limit, "limit"),
        zel::Field("Page", &MediaServerQuery::Page, "page"),
    };
  }
};

// A program bound to a key.
struct MediaProgramBind {
  int64_t ProgramID = 0;
  int64_t ServerID = 0;
  int64_t Key = 0;
  std::string ProgramName;

  bool operator==(const MediaProgramBind&) const = default;
  static constexpr std::string_view TypeName = "model.MediaProgramBind";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("ProgramID", &MediaProgramBind::ProgramID, "programId"),
        zel::Field("ServerID", &MediaProgramBind::ServerID, "serverId"),
        zel::Field("Key", &MediaProgramBind::Key, "key"),
        zel::Field("ProgramName", &MediaProgramBind::ProgramName, "programName"),
    };
  }
};

// Internal.
struct MediaProgramInfo {
  int64_t ProgramID = 0;
  int64_t ServerID = 0;
  std::string ProgramName;

  bool operator==(const MediaProgramInfo&) const = default;
  static constexpr std::string_view TypeName = "model.MediaProgramInfo";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("ProgramID", &MediaProgramInfo::ProgramID, ""),
        zel::Field("ServerID", &MediaProgramInfo::ServerID, ""),
        zel::Field("ProgramName", &MediaProgramInfo::ProgramName, ""),
    };
  }
};

// Internal.
struct DeleteProgram {
  int64_t ServerID = 0;
  zel::List<int64_t> ProgramIDs;

  bool operator==(const DeleteProgram&) const = default;
  static constexpr std::string_view TypeName = "model.DeleteProgram";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("ServerID", &DeleteProgram::ServerID, ""),
        zel::Field("ProgramIDs", &DeleteProgram::ProgramIDs, ""),
    };
  }
};

// A UDP address: dotted IPv4 (or IPv6) text and port.
struct UDPAddr {
  std::string IP;
  int64_t Port = 0;

  bool operator==(const UDPAddr&) const = default;
  static constexpr std::string_view TypeName = "net.UDPAddr";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("IP", &UDPAddr::IP, ""),
        zel::Field("Port", &UDPAddr::Port, ""),
    };
  }
};

// Internal: one decoded media-server frame with its sender's address.
struct QuorinResponse {
  UDPAddr Addr;
  TLVFrame Data;

  bool operator==(const QuorinResponse&) const = default;
  static constexpr std::string_view TypeName = "model.QuorinResponse";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("Addr", &QuorinResponse::Addr, ""),
        zel::Field("Data", &QuorinResponse::Data, ""),
    };
  }
};

// Internal: a server's detection answer as text.
struct QuorinDetectionInfo {
  std::string HostName;
  std::string IP;
  std::string SoftName;
  std::string SoftVersion;
  int64_t Port = 0;

  bool operator==(const QuorinDetectionInfo&) const = default;
  static constexpr std::string_view TypeName = "model.QuorinDetectionInfo";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("HostName", &QuorinDetectionInfo::HostName, ""),
        zel::Field("IP", &QuorinDetectionInfo::IP, ""),
        zel::Field("SoftName", &QuorinDetectionInfo::SoftName, ""),
        zel::Field("SoftVersion", &QuorinDetectionInfo::SoftVersion, ""),
        zel::Field("Port", &QuorinDetectionInfo::Port, ""),
    };
  }
};

// Internal: the address a media-server frame goes to.
struct Extra {
  int64_t Port = 0;
  std::string IP;

  bool operator==(const Extra&) const = default;
  static constexpr std::string_view TypeName = "model.Extra";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("Port", &Extra::Port, ""),
        zel::Field("IP", &Extra::IP, ""),
    };
  }
};

}  // namespace corvane::protocol::model
