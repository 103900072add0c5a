// The discovery responder (object "servicehandler.trellum.devicediscovery"):
// lets clients on the local network find the console. It listens for UDP
// datagrams and answers every uniform frame whose first TLV carries the
// command code 0x10001 with a uniform frame of the same code whose user data
// is the console's model.Device record as JSON (only "modelId" filled, from
// the feature configuration, data tag 20008).
//
// Its initParm may name where it listens (defaults: every local IPv4
// address, port 5600); tests use {"ip": "127.0.0.1", "port": 0}.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "zel/record.h"

namespace corvane::servicehandler::trellum::devicediscovery::api {

constexpr std::string_view ComponentID = "go.corvane.servicehandler.trellum.devicediscovery";
constexpr std::string_view ObjectName = "servicehandler.trellum.devicediscovery";

inline constexpr uint32_t DeviceDiscoveryCmdCode = 0x10001;
inline constexpr int64_t BroadcastPort = 5600;
// Longest request read; longer datagrams are cut.
inline constexpr size_t MaxDatagramLength = 1024;

struct Config {
  std::string IP;                // "" for every local address
  int64_t Port = BroadcastPort;  // 0 lets the system choose

  bool operator==(const Config&) const = default;
  static constexpr std::string_view TypeName = "devicediscovery.Config";
  static constexpr auto Fields() {
    return std::tuple{zel::Field("IP", &Config::IP, "ip"),
                      zel::Field("Port", &Config::Port, "port")};
  }
};

}  // namespace corvane::servicehandler::trellum::devicediscovery::api
