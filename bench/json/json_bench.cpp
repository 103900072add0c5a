// Writing and reading a device list as the discovery and REST paths do, and
// formatting log lines.
#include <benchmark/benchmark.h>

#include <string>

#include "zel/format.h"
#include "zel/json.h"

namespace {

struct Protocol {
  int64_t Port = 0;
  std::string LinkType;
  std::string ProtocolType;
  static constexpr auto Fields() {
    return std::tuple{zel::Field("Port", &Protocol::Port, "port"),
                      zel::Field("LinkType", &Protocol::LinkType, "linkType"),
                      zel::Field("ProtocolType", &Protocol::ProtocolType, "protocolType")};
  }
};

struct Device {
  int64_t ModelID = 0;
  std::string ModelName;
  std::string SN;
  std::string IP;
  zel::List<Protocol> Protocols;
  int64_t Online = 0;
  int64_t LastUpdate = 0;
  static constexpr auto Fields() {
    return std::tuple{zel::Field("ModelID", &Device::ModelID, "modelId"),
                      zel::Field("ModelName", &Device::ModelName, "modelName"),
                      zel::Field("SN", &Device::SN, "SN"),
                      zel::Field("IP", &Device::IP, "ip"),
                      zel::Field("Protocols", &Device::Protocols, "protocols"),
                      zel::Field("Online", &Device::Online, "online"),
                      zel::Field("LastUpdate", &Device::LastUpdate, "-")};
  }
};

struct DeviceList {
  zel::List<Device> List;
  static constexpr auto Fields() { return std::tuple{zel::Field("List", &DeviceList::List, "list")}; }
};

DeviceList MakeList(int n) {
  DeviceList l;
  for (int i = 0; i < n; ++i) {
    Device d;
    d.ModelID = i;
    d.ModelName = "model <" + std::to_string(i) + ">";
    d.SN = "SN" + std::to_string(1000000 + i);
    d.IP = "192.168.0." + std::to_string(i % 250);
    d.Protocols = {{80, "http", "rest"}, {443, "https", "rest"}};
    d.Online = 1;
    l.List.push_back(d);
  }
  return l;
}

void BM_MarshalDeviceList(benchmark::State& state) {
  const DeviceList l = MakeList(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(zel::json::Marshal(l));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MarshalDeviceList)->Arg(1)->Arg(100);

void BM_UnmarshalDeviceList(benchmark::State& state) {
  const std::string text = zel::json::Marshal(MakeList(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    DeviceList l;
    benchmark::DoNotOptimize(zel::json::Unmarshal(text, l));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_UnmarshalDeviceList)->Arg(1)->Arg(100);

void BM_FormatLogLine(benchmark::State& state) {
  const DeviceList l = MakeList(1);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        zel::Format("device %s at %v answered %d in %v: %+v", l.List[0].SN, l.List[0].IP, 200,
                    std::chrono::microseconds(1500), l.List[0]));
  }
}
BENCHMARK(BM_FormatLogLine);

}  // namespace

BENCHMARK_MAIN();
