// Managed devices, requests to their servers, multi-device projects and log
// export.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "zel/record.h"

namespace corvane::protocol::model {

// One service of a device (for example its HTTP or HTTPS server).
struct DeviceProtocol {
  int64_t Port = 0;
  std::string LinkType;
  std::string ProtocolType;
  std::string ProtocolVersion;
  std::string APIVersion;
  int64_t FrameSize = 0;

  bool operator==(const DeviceProtocol&) const = default;
  static constexpr std::string_view TypeName = "model.DeviceProtocol";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("Port", &DeviceProtocol::Port, "port"),
        zel::Field("LinkType", &DeviceProtocol::LinkType, "linkType"),
        zel::Field("ProtocolType", &DeviceProtocol::ProtocolType, "protocolType"),
        zel::Field("ProtocolVersion", &DeviceProtocol::ProtocolVersion, "protocolVersion"),
        zel::Field("APIVersion", &DeviceProtocol::APIVersion, "apiVersion"),
        zel::Field("FrameSize", &DeviceProtocol::FrameSize, "frameSize"),
    };
  }
};

struct Encryption {
  int64_t EncryMode = 0;
  std::string EncryParameters;

  bool operator==(const Encryption&) const = default;
  static constexpr std::string_view TypeName = "model.Encryption";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("EncryMode", &Encryption::EncryMode, "encryMode"),
        zel::Field("EncryParameters", &Encryption::EncryParameters, "encryParameters"),
    };
  }
};

// The project loaded on a device; `UpdateTime` is a time stamp as the device
// reports it.
struct DeviceProjectInfo {
  std::string ProjectID;
  std::string ProjectName;
  int64_t UpdateTime = 0;

  bool operator==(const DeviceProjectInfo&) const = default;
  static constexpr std::string_view TypeName = "model.DeviceProjectInfo";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("ProjectID", &DeviceProjectInfo::ProjectID, "identify"),
        zel::Field("ProjectName", &DeviceProjectInfo::ProjectName, "name"),
        zel::Field("UpdateTime", &DeviceProjectInfo::UpdateTime, "updateTime"),
    };
  }
};

struct ConnectionLimit {
  int64_t MaxClientsNum = 0;
  int64_t ConnectedNum = 0;

  bool operator==(const ConnectionLimit&) const = default;
  static constexpr std::string_view TypeName = "model.ConnectionLimit";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("MaxClientsNum", &ConnectionLimit::MaxClientsNum, "maxClientsNum"),
        zel::Field("ConnectedNum", &ConnectionLimit::ConnectedNum, "connectedNum"),
    };
  }
};

// One request to a device's server. `URL` is the path behind host and port,
// without the leading slash; `Headers` maps header names to values.
struct HTTPContext {
  std::string URL;
  std::string Method;
  std::string ContentType;
  zel::Bytes Data;
  std::chrono::milliseconds Timeout{0};  // total time-out of the exchange
  std::map<std::string, std::string> Headers;

  bool operator==(const HTTPContext&) const = default;
  static constexpr std::string_view TypeName = "model.HTTPContext";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("URL", &HTTPContext::URL, ""),
        zel::Field("Method", &HTTPContext::Method, ""),
        zel::Field("ContentType", &HTTPContext::ContentType, ""),
        zel::Field("Data", &HTTPContext::Data, ""),
        zel::Field("Timeout", &HTTPContext::Timeout, ""),
        zel::Field("Headers", &HTTPContext::Headers, ""),
    };
  }
};

// One video processing device of the site as found by device discovery,
// kept in the data center by serial number. `Online` is 1 or 0;
// `LastUpdate` is the Unix time in seconds at which discovery last heard
// from the device.
struct Device {
  int64_t ModelID = 0;
  std::string ModelName;
  std::string SN;
  std::string DeviceName;
  std::string IP;
  zel::List<DeviceProtocol> Protocols;
  model::Encryption Encryption;
  int64_t Online = 0;
  DeviceProjectInfo ProjectInfo;
  model::ConnectionLimit ConnectionLimit;
  int64_t LastUpdate = 0;

  // The first protocol whose link type equals `link_type` exactly, or none.
  std::optional<DeviceProtocol> GetProtocol(std::string_view link_type) const;
  // The address of a request to the device's server: "https://" and the
  // https protocol's port when the device has one, else "http://" and the
  // http protocol's port (0 when it has neither), then ip:port/ and `url`.
  std::string RequestURL(std::string_view url) const;

  bool operator==(const Device&) const = default;
  static constexpr std::string_view TypeName = "model.Device";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("ModelID", &Device::ModelID, "modelId"),
        zel::Field("ModelName", &Device::ModelName, "modelName"),
        zel::Field("SN", &Device::SN, "SN"),
        zel::Field("DeviceName", &Device::DeviceName, "deviceName"),
        zel::Field("IP", &Device::IP, "ip"),
        zel::Field("Protocols", &Device::Protocols, "protocols"),
        zel::Field("Encryption", &Device::Encryption, "encryption"),
        zel::Field("Online", &Device::Online, "online"),
        zel::Field("ProjectInfo", &Device::ProjectInfo, "projectInfo"),
        zel::Field("ConnectionLimit", &Device::ConnectionLimit, "connectionLimit"),
        zel::Field("LastUpdate", &Device::LastUpdate, "-"),
    };
  }
};

struct DeviceList {
  zel::List<Device> List;

  bool operator==(const DeviceList&) const = default;
  static constexpr std::string_view TypeName = "model.DeviceList";
  static constexpr auto Fields() {
    return std::tuple{zel::Field("List", &DeviceList::List, "list")};
  }
};

// The login body sent to a device's server.
struct LoginUser {
  std::string Username;
  std::string Password;
  std::string Captcha;
  std::string CaptchaId;

  bool operator==(const LoginUser&) const = default;
  static constexpr std::string_view TypeName = "model.LoginUser";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("Username", &LoginUser::Username, "username"),
        zel::Field("Password", &LoginUser::Password, "password"),
        zel::Field("Captcha", &LoginUser::Captcha, "captcha"),
        zel::Field("CaptchaId", &LoginUser::CaptchaId, "captchaId"),
    };
  }
};

struct DataResBody {
  std::string Token;

  bool operator==(const DataResBody&) const = default;
  static constexpr std::string_view TypeName = "model.DataResBody";
  static constexpr auto Fields() {
    return std::tuple{zel::Field("Token", &DataResBody::Token, "token")};
  }
};

// The login answer of a device's server.
struct LoginUserResBody {
  int32_t Code = 0;
  std::string Message;
  DataResBody Data;

  bool operator==(const LoginUserResBody&) const = default;
  static constexpr std::string_view TypeName = "model.LoginUserResBody";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("Code", &LoginUserResBody::Code, "code"),
        zel::Field("Message", &LoginUserResBody::Message, "message"),
        zel::Field("Data", &LoginUserResBody::Data, "data"),
    };
  }
};

// ---- Projects -------------------------------------------------------------

struct ProjectInfo {
  model::DeviceProjectInfo DeviceProjectInfo;
  zel::List<std::string> SnList;

  bool operator==(const ProjectInfo&) const = default;
  static constexpr std::string_view TypeName = "model.ProjectInfo";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Embed("DeviceProjectInfo", &ProjectInfo::DeviceProjectInfo),
        zel::Field("SnList", &ProjectInfo::SnList, "snList"),
    };
  }
};

// The header of a project file; both members are required.
struct ProjectHeaderData {
  std::string Version;
  std::string MD5;

  bool operator==(const ProjectHeaderData&) const = default;
  static constexpr std::string_view TypeName = "model.ProjectHeaderData";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("Version", &ProjectHeaderData::Version, "version"),
        zel::Field("MD5", &ProjectHeaderData::MD5, "MD5"),
    };
  }
};

// One section of a board's firmware in a device's version description.
struct NodeSectionVersion {
  std::optional<int64_t> ID;
  std::optional<int64_t> Type;
  std::string Version;
  std::string Brief;

  bool operator==(const NodeSectionVersion&) const = default;
  static constexpr std::string_view TypeName = "model.NodeSectionVersion";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("ID", &NodeSectionVersion::ID, "id"),
        zel::Field("Type", &NodeSectionVersion::Type, "type"),
        zel::Field("Version", &NodeSectionVersion::Version, "version"),
        zel::Field("Brief", &NodeSectionVersion::Brief, "brief"),
    };
  }
};

// One board of a device's version description.
struct NodePartVersion {
  std::optional<int64_t> SlotID;
  std::optional<int64_t> ModelID;
  std::optional<int64_t> BoardID;
  std::string Version;
  std::string Brief;
  zel::List<NodeSectionVersion> Section;

  bool operator==(const NodePartVersion&) const = default;
  static constexpr std::string_view TypeName = "model.NodePartVersion";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("SlotID", &NodePartVersion::SlotID, "slotId"),
        zel::Field("ModelID", &NodePartVersion::ModelID, "modelId"),
        zel::Field("BoardID", &NodePartVersion::BoardID, "boardId"),
        zel::Field("Version", &NodePartVersion::Version, "version"),
        zel::Field("Brief", &NodePartVersion::Brief, "brief"),
        zel::Field("Section", &NodePartVersion::Section, "section"),
    };
  }
};

// A device's version description in a project file.
struct NodeVersion {
  std::string Version;
  std::string Brief;
  zel::List<NodePartVersion> Parts;

  bool operator==(const NodeVersion&) const = default;
  static constexpr std::string_view TypeName = "model.NodeVersion";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("Version", &NodeVersion::Version, "version"),
        zel::Field("Brief", &NodeVersion::Brief, "brief"),
        zel::Field("Parts", &NodeVersion::Parts, "parts"),
    };
  }
};

// One device of a project; every member is required.
struct ProjectNodeInfo {
  int64_t ModeID = 0;
  std::string SN;
  std::string IP;
  std::string DeviceName;
  zel::List<int64_t> FileType;
  model::NodeVersion NodeVersion;

  bool operator==(const ProjectNodeInfo&) const = default;
  static constexpr std::string_view TypeName = "model.ProjectNodeInfo";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("ModeID", &ProjectNodeInfo::ModeID, "modelId"),
        zel::Field("SN", &ProjectNodeInfo::SN, "sn"),
        zel::Field("IP", &ProjectNodeInfo::IP, "ip"),
        zel::Field("DeviceName", &ProjectNodeInfo::DeviceName, "deviceName"),
        zel::Field("FileType", &ProjectNodeInfo::FileType, "fileType"),
        zel::Field("NodeVersion", &ProjectNodeInfo::NodeVersion, "nodeVersion"),
    };
  }
};

// The description of a project file.
struct ProjectJSONStream {
  std::string ProjectID;
  std::string ProjectName;
  zel::List<ProjectNodeInfo> ProjectNodeInfos;

  bool operator==(const ProjectJSONStream&) const = default;
  static constexpr std::string_view TypeName = "model.ProjectJSONStream";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("ProjectID", &ProjectJSONStream::ProjectID, "projectId"),
        zel::Field("ProjectName", &ProjectJSONStream::ProjectName, "projectName"),
        zel::Field("ProjectNodeInfos", &ProjectJSONStream::ProjectNodeInfos, "nodeList"),
    };
  }
};

// Internal: a project change of one device.
struct ProjectChange {
  std::string ProjectID;
  int64_t Tag = 0;
  std::string SN;

  bool operator==(const ProjectChange&) const = default;
  static constexpr std::string_view TypeName = "model.ProjectChange";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("ProjectID", &ProjectChange::ProjectID, ""),
        zel::Field("Tag", &ProjectChange::Tag, ""),
        zel::Field("SN", &ProjectChange::SN, ""),
    };
  }
};

struct ProjectProgress {
  std::string ProjectID;
  int64_t OperationType = 0;
  int64_t Status = 0;
  int64_t Progress = 0;
  std::string ProjectName;

  bool operator==(const ProjectProgress&) const = default;
  static constexpr std::string_view TypeName = "model.ProjectProgress";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("ProjectID", &ProjectProgress::ProjectID, "identify"),
        zel::Field("OperationType", &ProjectProgress::OperationType, "operationType"),
        zel::Field("Status", &ProjectProgress::Status, "status"),
        zel::Field("Progress", &ProjectProgress::Progress, "progress"),
        zel::Field("ProjectName", &ProjectProgress::ProjectName, "-"),
    };
  }
};

// The progress a device's server reports for a project transfer.
struct DravikProjectProgress {
  double Percent = 0;
  int64_t Type = 0;
  int64_t State = 0;

  bool operator==(const DravikProjectProgress&) const = default;
  static constexpr std::string_view TypeName = "model.DravikProjectProgress";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("Percent", &DravikProjectProgress::Percent, "percent"),
        zel::Field("Type", &DravikProjectProgress::Type, "type"),
        zel::Field("State", &DravikProjectProgress::State, "state"),
    };
  }
};

struct DeviceProjectParam {
  std::string Sn;
  int64_t DeviceParam = 0;
  int64_t ResourceFile = 0;

  bool operator==(const DeviceProjectParam&) const = default;
  static constexpr std::string_view TypeName = "model.DeviceProjectParam";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("Sn", &DeviceProjectParam::Sn, "sn"),
        zel::Field("DeviceParam", &DeviceProjectParam::DeviceParam, "deviceParam"),
        zel::Field("ResourceFile", &DeviceProjectParam::ResourceFile, "resourceFile"),
    };
  }
};

struct ImportParam {
  std::string Sn;
  zel::List<DeviceProjectParam> Params;

  bool operator==(const ImportParam&) const = default;
  static constexpr std::string_view TypeName = "model.ImportParam";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("Sn", &ImportParam::Sn, "sn"),
        zel::Field("Params", &ImportParam::Params, "params"),
    };
  }
};

struct ReqExportProjectParam {
  std::string ProjectID;
  std::string ProjectFilePath;
  zel::List<DeviceProjectParam> ExportParams;

  bool operator==(const ReqExportProjectParam&) const = default;
  static constexpr std::string_view TypeName = "model.ReqExportProjectParam";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("ProjectID", &ReqExportProjectParam::ProjectID, "identify"),
        zel::Field("ProjectFilePath", &ReqExportProjectParam::ProjectFilePath, "projectFilePath"),
        zel::Field("ExportParams", &ReqExportProjectParam::ExportParams, "exportParams"),
    };
  }
};

struct RspExportProjectParam {
  int64_t Type = 0;
  std::string Path;
  zel::List<int64_t> FileType;

  bool operator==(const RspExportProjectParam&) const = default;
  static constexpr std::string_view TypeName = "model.RspExportProjectParam";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("Type", &RspExportProjectParam::Type, "type"),
        zel::Field("Path", &RspExportProjectParam::Path, "path"),
        zel::Field("FileType", &RspExportProjectParam::FileType, "fileType"),
    };
  }
};

struct ReqImportProjectParam {
  std::string ProjectFilePath;
  zel::List<ImportParam> ImportParams;

  bool operator==(const ReqImportProjectParam&) const = default;
  static constexpr std::string_view TypeName = "model.ReqImportProjectParam";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("ProjectFilePath", &ReqImportProjectParam::ProjectFilePath, "projectFilePath"),
        zel::Field("ImportParams", &ReqImportProjectParam::ImportParams, "importParams"),
    };
  }
};

// ---- Log export -----------------------------------------------------------

struct ReqDeviceLogExportParam {
  std::string ExportPath;
  zel::List<std::string> SnList;

  bool operator==(const ReqDeviceLogExportParam&) const = default;
  static constexpr std::string_view TypeName = "model.ReqDeviceLogExportParam";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("ExportPath", &ReqDeviceLogExportParam::ExportPath, "exportPath"),
        zel::Field("SnList", &ReqDeviceLogExportParam::SnList, "snList"),
    };
  }
};

// The request that asks a device to pack its logs.
struct ReqCompressLogInfo {
  int64_t NodeID = 0;
  uint64_t LogTime = 0;
  int64_t CompressType = 0;
  std::string CompressPath;

  bool operator==(const ReqCompressLogInfo&) const = default;
  static constexpr std::string_view TypeName = "model.ReqCompressLogInfo";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("NodeID", &ReqCompressLogInfo::NodeID, "nodeId"),
        zel::Field("LogTime", &ReqCompressLogInfo::LogTime, "logTime"),
        zel::Field("CompressType", &ReqCompressLogInfo::CompressType, "compressType"),
        zel::Field("CompressPath", &ReqCompressLogInfo::CompressPath, "compressPath"),
    };
  }
};

// States of a log export.
inline constexpr int64_t ExportFailedStatus = -1;
inline constexpr int64_t ExportingStatus = 0;
inline constexpr int64_t ExportCompleteStatus = 1;

struct LogExportProgress {
  int64_t Status = 0;
  int32_t Progress = 0;

  bool operator==(const LogExportProgress&) const = default;
  static constexpr std::string_view TypeName = "model.LogExportProgress";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("Status", &LogExportProgress::Status, "status"),
        zel::Field("Progress", &LogExportProgress::Progress, "progress"),
    };
  }
};

}  // namespace corvane::protocol::model
