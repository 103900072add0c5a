// The media service (object "servicehandler.trellum.media"): the Quorin
// media servers on the console's networks, their program lists, and the
// program picked on a panel key.
//
// Commands (routes "/tessil/v1/corvane/media/..."):
//   1077, 1078  model::MediaServerQuery -> model::MediaServerList
//   1079        list of server ids (std::vector<int64_t>) -> nothing
//   1080        play type (int64_t: 1 take, 2 cut, 3 T-bar) -> nothing
// Events sent to the control-panel services:
//   1023  std::vector<model::MediaProgramInfo>, programs reported anew
//   1024  model::DeleteProgram, programs deleted (an empty list: all)
//   1025  std::vector<int64_t>, servers deleted
// Push 0x101802: the JSON list of model::MediaServerDetail of changed servers.
#pragma once

#include <cstdint>
#include <string_view>

namespace corvane::servicehandler::trellum::media::api {

constexpr std::string_view ComponentID = "go.corvane.servicehandler.trellum.media";
constexpr std::string_view ObjectName = "servicehandler.trellum.media";
constexpr std::string_view Version = "0.0.1";
constexpr std::string_view LoggerName = "mediaServer";

inline constexpr uint32_t CommandServerList = 1077;
inline constexpr uint32_t CommandServerListRoute = 1078;
inline constexpr uint32_t CommandDeleteServers = 1079;
inline constexpr uint32_t CommandPlayProgram = 1080;

// Packets of the media servers, by first tag (tag 1 as 77).
inline constexpr uint32_t EventOnline = 77;
inline constexpr uint32_t EventOffline = 2;
inline constexpr uint32_t EventProgramUpdate = 3;
inline constexpr uint32_t EventThumbnail = 4;
inline constexpr uint32_t EventProgramUpdate2 = 5;
inline constexpr uint32_t EventProgramDelete = 6;
inline constexpr uint32_t EventProgramList = 129;

// From the control-panel services.
inline constexpr uint32_t EventProgramPicked = 1020;
inline constexpr uint32_t EventTakeCutTBar = 1021;
inline constexpr uint32_t EventProgramsUnbound = 1022;

// To the control-panel services.
inline constexpr uint32_t EventProgramsChanged = 1023;
inline constexpr uint32_t EventProgramsDeleted = 1024;
inline constexpr uint32_t EventServersDeleted = 1025;

inline constexpr uint32_t PushMediaServers = 0x101802;

// The monitor's period and the silence after which a server is offline.
inline constexpr int64_t CheckTimeIntervalMs = 2000;
inline constexpr int64_t OfflineAfterMs = 20000;

// The longest program list gathered for one server: a packet announcing a
// longer one is dropped, so a server's gathered list stays below this bound
// plus one packet.
inline constexpr uint32_t MaxGatheredPrograms = 10000;

}  // namespace corvane::servicehandler::trellum::media::api
