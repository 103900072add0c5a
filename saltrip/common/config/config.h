// The daemon's runtime.toml: the peers of its link and the programs it keeps
// running, starts and stops.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "zel/list.h"
#include "zel/record.h"
#include "zel/result.h"

namespace saltrip::config {

struct Server {
  int64_t Timer = 0;               // monitor period, seconds
  std::string Corvane;             // host:port/path of the main program's endpoint
  std::string Mirelk;              // host:port/path of the KVM agent's endpoint
  int64_t ServerStartInterval = 0; // wait before each start of the monitor, ms
  bool operator==(const Server&) const = default;
  static constexpr auto Fields() {
    return std::tuple{zel::Field("Timer", &Server::Timer), zel::Field("Corvane", &Server::Corvane),
                      zel::Field("Mirelk", &Server::Mirelk),
                      zel::Field("ServerStartInterval", &Server::ServerStartInterval)};
  }
};

// One program of the daemon.
struct ServiceItem {
  int64_t Index = 0;
  std::string Name;
  std::string Arg;
  std::string Path;
  int64_t MultiRun = 0;
  int64_t StartMode = 0;  // 1 kept running, else on request only
  int64_t UI = 0;
  int64_t Top = 0;
  zel::List<int64_t> ExclusiveProcess;
  bool operator==(const ServiceItem&) const = default;
  static constexpr auto Fields() {
    return std::tuple{zel::Field("Index", &ServiceItem::Index),
                      zel::Field("Name", &ServiceItem::Name),
                      zel::Field("Arg", &ServiceItem::Arg),
                      zel::Field("Path", &ServiceItem::Path),
                      zel::Field("MultiRun", &ServiceItem::MultiRun),
                      zel::Field("StartMode", &ServiceItem::StartMode),
                      zel::Field("UI", &ServiceItem::UI),
                      zel::Field("Top", &ServiceItem::Top),
                      zel::Field("ExclusiveProcess", &ServiceItem::ExclusiveProcess)};
  }
};

struct Services {
  std::string RegistryKey;
  std::string RegistryPath;
  zel::List<ServiceItem> Service;
  bool operator==(const Services&) const = default;
  static constexpr auto Fields() {
    return std::tuple{zel::Field("RegistryKey", &Services::RegistryKey),
                      zel::Field("RegistryPath", &Services::RegistryPath),
                      zel::Field("Service", &Services::Service)};
  }
};

struct RunTimeConfig {
  config::Server Server;
  config::Services Services;
  bool operator==(const RunTimeConfig&) const = default;
  static constexpr auto Fields() {
    return std::tuple{zel::Field("Server", &RunTimeConfig::Server), zel::Field("Services", &RunTimeConfig::Services)};
  }
};

// Keys are matched to the field names without regard to case; unknown keys
// are ignored.
zel::Result<RunTimeConfig> DecodeRunTimeConfig(std::string_view toml);

}  // namespace saltrip::config
