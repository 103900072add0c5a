// The console's system service (object "servicehandler.trellum.system"): the
// console PC and the console's processors towards the clients. It answers
// the commands below, polls and pushes the device state, drives the fans,
// watches the power key and keeps the network view.
//
// Other components reach it by command code only:
//
//   auto cmd = CommandDispatcher->AllocCommand(
//       corvane::servicehandler::trellum::system::api::CmdGetDeviceState, {}, ObjName());
//   zel::Reply reply = CommandDispatcher->SendCommand(cmd);
//   const auto* state = zel::AnyCast<model::DeviceState>(reply.value()->GetData());
//
// Every push is one uniform frame (no source, sequence 0, no serial number)
// with one of the Push* tags, sent to every WebSocket client.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "zel/record.h"

namespace corvane::servicehandler::trellum::system::api {

constexpr std::string_view ComponentID = "go.corvane.servicehandler.trellum.system";
constexpr std::string_view ObjectName = "servicehandler.trellum.system";

// Commands (data as named; replies code 0 on success, 500 on failure).
inline constexpr uint32_t CmdGetEthernet = 1002;           // none -> model::NetWorks
inline constexpr uint32_t CmdPutEthernet = 1003;           // model::NetWorks -> model::NetWorks
inline constexpr uint32_t CmdSetDateTime = 1012;           // model::DateTimeReq* -> {}
inline constexpr uint32_t CmdGetDateTime = 1013;           // none -> model::Time
inline constexpr uint32_t CmdSetKeySkin = 1017;            // model::KeySkin -> {}
inline constexpr uint32_t CmdGetKeySkin = 1018;            // none -> int64_t
inline constexpr uint32_t CmdKeySelfCheck = 1019;          // none -> model::FpgaSelfCheck
inline constexpr uint32_t CmdGetFPGAInfo = 1020;           // none -> model::DeviceStateFPGA
inline constexpr uint32_t CmdSetPower = 1021;              // model::PowerOption -> {}
inline constexpr uint32_t CmdSetService = 1022;            // model::Service -> {}
inline constexpr uint32_t CmdTouchScreenCorrect = 1023;    // none -> {}
inline constexpr uint32_t CmdResetIC = 1024;               // none -> {}
inline constexpr uint32_t CmdSerialPortTest = 1025;        // none -> std::vector<std::string>
inline constexpr uint32_t CmdGetBigXML = 1039;             // none -> std::string "./big.xml"
inline constexpr uint32_t CmdGetDeviceState = 1040;        // none -> model::DeviceState
inline constexpr uint32_t CmdGetNetState = 1041;           // none -> zel::List<model::EthernetState>
inline constexpr uint32_t CmdOstrandConnected = 1042;      // int64_t client type -> {}
inline constexpr uint32_t CmdOpenExplorer = 1043;          // none -> {}
inline constexpr uint32_t CmdOpenTaskmgr = 1044;           // none -> {}
inline constexpr uint32_t CmdGetSN = 1045;                 // none -> model::SNData
inline constexpr uint32_t CmdSetSN = 1046;                 // model::SNData -> {}
inline constexpr uint32_t CmdGetFileList = 1058;           // std::string -> zel::List<FileInfo>
inline constexpr uint32_t CmdFileCopy = 1059;              // std::map<string,string>* -> {}
inline constexpr uint32_t CmdFileDelete = 1060;            // std::vector<std::string>* -> {}
inline constexpr uint32_t CmdGetUDiskList = 1061;          // none -> zel::List<model::UDiskInfo>
inline constexpr uint32_t CmdSetFanSpeed = 1091;           // uint8_t ratio -> {}

// Events handled.
inline constexpr uint32_t EvCapOrPowerKey = 0xF1001000;
inline constexpr uint32_t EvClientConnected = 1006;
inline constexpr uint32_t EvNetAdapterChanged = 1011;
inline constexpr uint32_t EvUpgradeStart = 1002;
inline constexpr uint32_t EvUpgradeFailed = 1003;
inline constexpr uint32_t EvUpgradeFinished = 1004;
inline constexpr uint32_t EvOpenTaskmgr = 1015;
inline constexpr uint32_t EvOpenVRQTool = 1016;
inline constexpr uint32_t EvFPGAInputSource = 0xB1000;
inline constexpr uint32_t EvOpenExplorer = 1019;

// Event posted (data model::KeySelfCheckState) around the key self-check.
inline constexpr uint32_t EvKeySelfCheckState = 1008;

// Push tags.
inline constexpr uint32_t PushPowerKeyTip = 0x101307;
inline constexpr uint32_t PushKeySkin = 0x10130A;
inline constexpr uint32_t PushPowerOption = 0x10130C;
inline constexpr uint32_t PushDeviceState = 0x10130D;
inline constexpr uint32_t PushService = 0x10131D;
inline constexpr uint32_t PushNetworks = 0x10131E;
inline constexpr uint32_t PushSelfCheck = 0x101328;

// One entry of a directory listing (command 1058).
struct FileInfo {
  std::string FilePath;
  bool IsDir = false;

  bool operator==(const FileInfo&) const = default;
  static constexpr std::string_view TypeName = "system.FileInfo";
  static constexpr auto Fields() {
    return std::tuple{zel::Field("FilePath", &FileInfo::FilePath, "filePath"),
                      zel::Field("IsDir", &FileInfo::IsDir, "isDir")};
  }
};

}  // namespace corvane::servicehandler::trellum::system::api
