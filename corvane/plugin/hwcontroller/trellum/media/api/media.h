// The media-server command component and the sending side of the
// media-server sockets.
//
//   zel::Inject<corvane::hwcontroller::trellum::media::api::IMediaHandler> MediaAPI{
//       this, "hwcontroller.trellum.media"};
//   MediaAPI->GetMediaServerPrograms("192.168.1.20", 5100);     // answers arrive as events
//   MediaAPI->ControlMediaPrograms(api::ProgramTake, ip, port, {programID});
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "zel/result.h"

namespace corvane::hwcontroller::trellum::media::api {

constexpr std::string_view ComponentID = "go.corvane.hwcontroller.trellum.media";
constexpr std::string_view ObjectName = "hwcontroller.trellum.media";

// Program options of ControlMediaPrograms.
inline constexpr int64_t ProgramTake = 1;
inline constexpr int64_t ProgramCut = 2;
inline constexpr int64_t ProgramTBar = 3;
inline constexpr int64_t ProgramSelected = 4;

// Content tags of the requests sent to a media server.
inline constexpr uint16_t TagProbe = 128;
inline constexpr uint16_t TagProgramList = 129;
inline constexpr uint16_t TagSelect = 130;
inline constexpr uint16_t TagTake = 131;
inline constexpr uint16_t TagCut = 132;  // also the T-bar

// Packets whose first tag is 1 (a server's online answer) are posted as this
// event code; every other packet under its first tag.
inline constexpr uint16_t TagOnline = 1;
inline constexpr uint32_t EventOnline = 77;

class IMediaHandler {
 public:
  virtual ~IMediaHandler() = default;
  // Sends the control request of `option` for the program ids to a server.
  virtual zel::Error ControlMediaPrograms(int64_t option, const std::string& ip, int64_t port,
                                          const std::vector<int64_t>& programIDs) = 0;
  // Asks a server for its program list.
  virtual zel::Error GetMediaServerPrograms(const std::string& ip, int64_t port) = 0;
};

}  // namespace corvane::hwcontroller::trellum::media::api
