// The smart-screen service (object "servicehandler.trellum.smartscreen"):
// window 3 of the main MCU with the FPGA's overlay, its static pictures and
// the time code. The control-panel services inject it as `SmartScreen` for
// the time-code keys:
//
//   zel::Inject<corvane::servicehandler::trellum::smartscreen::api::ISmartScreen> SmartScreen{
//       this, "servicehandler.trellum.smartscreen"};
//   if (zel::Error err = SmartScreen->PutTimeCodeState()) ...;   // play <-> pause
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "corvane/common/protocol/model/smartscreen.h"
#include "zel/record.h"
#include "zel/result.h"

namespace corvane::servicehandler::trellum::smartscreen::api {

constexpr std::string_view ComponentID = "go.corvane.servicehandler.trellum.smartscreen";
constexpr std::string_view ObjectName = "servicehandler.trellum.smartscreen";

// Commands (from the smart-screen routes).
inline constexpr uint32_t CommandPutSource = 1000;
inline constexpr uint32_t CommandSetSourceLayout = 1001;
inline constexpr uint32_t CommandGetStaticPictureInfo = 1026;
inline constexpr uint32_t CommandUploadStaticPicture = 1027;
inline constexpr uint32_t CommandDelStaticPicture = 1028;
inline constexpr uint32_t CommandSetStaticPictureOrder = 1029;
inline constexpr uint32_t CommandSetStaticPicturePollingSetting = 1030;
inline constexpr uint32_t CommandCutStaticPicture = 1031;
inline constexpr uint32_t CommandGetTimeCodeSetting = 1047;
inline constexpr uint32_t CommandSetTimeCodePlayState = 1048;
inline constexpr uint32_t CommandSetTimeCodeSource = 1049;
inline constexpr uint32_t CommandSetTimeCodeMemoryAttribute = 1050;
inline constexpr uint32_t CommandSetTimeCodeFPS = 1051;
inline constexpr uint32_t CommandSetTimeCodeStartEndTime = 1052;
inline constexpr uint32_t CommandCaptureTime = 1053;
inline constexpr uint32_t CommandResetTimeCode = 1054;
// Events received.
inline constexpr uint32_t EventTimeCodeReport = 0xE0000001;  // the time-code MCU's report
inline constexpr uint32_t EventSourceTiming = 0x01000300;    // the main MCU's timing report
inline constexpr uint32_t EventTimeCodeInterfaceTest = 1028;  // aging test: int action
// Events sent.
inline constexpr uint32_t EventEnterTimeCode = 1013;        // a client opened the settings
inline constexpr uint32_t EventRefreshTimeCode = 1014;      // the settings changed ("")
inline constexpr uint32_t EventTimeCodeTestResult = 1029;   // int 1 signal, 0 none
// Pushes.
inline constexpr uint32_t TagInputList = 0x101303;       // [{"sourceId","status","selected"}x3]
inline constexpr uint32_t TagPictureDisplay = 0x101315;  // StaticPictureDisplayInfo
inline constexpr uint32_t TagPollingSetting = 0x101319;  // PollingSetting
inline constexpr uint32_t TagTimeCodeInfo = 0x101321;    // TimeCodeInfo
inline constexpr uint32_t TagTimeCodeTime = 0x101326;    // TimeCodeTime

// One uploaded picture as command 1027 carries it (a list of them): the file
// name the client gave and the file's bytes.
struct UploadedFile {
  std::string Name;
  std::string Content;

  bool operator==(const UploadedFile&) const = default;
  static constexpr std::string_view TypeName = "smartscreen.UploadedFile";
  static constexpr auto Fields() {
    return std::tuple{zel::Field("Name", &UploadedFile::Name, "name"),
                      zel::Field("Content", &UploadedFile::Content, "-")};
  }
};

class ISmartScreen {
 public:
  virtual ~ISmartScreen() = default;
  // A copy of the current time-code record.
  virtual corvane::protocol::model::TimeCodeInfo GetTimeCodeSetting() = 0;
  // The next frame rate, (fps + 1) mod 4, for the generator while paused.
  virtual zel::Error PutNextTimeCodeFPS() = 0;
  // The next source, (source + 1) mod 4.
  virtual zel::Error PutNextTimeCodeSource() = 0;
  // Playing <-> paused (the generator only).
  virtual zel::Error PutTimeCodeState() = 0;
  // The current time back to the stored start time (the generator only).
  virtual zel::Error ResetTimeCodeToStartTime() = 0;
};

}  // namespace corvane::servicehandler::trellum::smartscreen::api
