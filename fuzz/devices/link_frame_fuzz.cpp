// Messages as a device (or anything that answers on a device's address)
// could send them over its link: decoded, checked against the registered
// device, relayed and turned into events.
#include <cstddef>
#include <cstdint>
#include <string>

#include "corvane/common/protocol/model/device.h"
#include "corvane/plugin/servicehandler/transport/websocket.h"
#include "corvane/plugin/testing/fakes.h"
#include "quiet.h"

namespace {

namespace model = corvane::protocol::model;
using Frame = corvane::protocolhandler::websocket::websocket::api::Frame;

struct Discovery final : corvane::servicehandler::devicediscovery::api::IDevicediscovery {
  zel::Result<std::vector<int64_t>> GetDeviceClientTypesBySN(const std::string&) override {
    return std::vector<int64_t>{0, 2};
  }
  zel::Result<model::DeviceList> GetDevices(const std::vector<int64_t>&) override { return model::DeviceList{}; }
  zel::Error UpdateDeviceInfo(const model::Device&) override { return {}; }
};

struct Pusher final : corvane::protocolhandler::websocket::websocket::api::WebSocket {
  zel::Error Broadcast(Frame) override { return {}; }
  zel::Error Multicast(Frame, int64_t) override { return {}; }
  zel::Error Unicast(Frame, const std::string&) override { return {}; }
};

struct World {
  Discovery discovery;
  Pusher pusher;
  corvane::testing::EventRecorder events;
  corvane::testing::TaskThreads tasks;
  corvane::testing::MapDataCenter dc;
  corvane::servicehandler::transport::Client client;
  World() {
    model::Device d;
    d.SN = "SN1";
    d.IP = "10.0.0.5";
    dc.Put(corvane::datacenter::api::tag::DataCenterMemDataDeviceInfo, d);
    client.DeviceDiscovery.Set(&discovery);
    client.Pusher.Set(&pusher);
    client.Eventdispatcher.Set(&events);
    client.Exception.Set(&tasks);
    client.Datacenter.Set(&dc);
    (void)client.HandleMessage(*zel::AllocMessage(zel::kMessageTypeSystem, zel::kSystemReady, {}));
  }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_codecs::SilenceStdout();  // the link logs every undecodable message
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static World* w = new World;
  w->client.HandleLinkMessage("10.0.0.5:8080", {true, std::string(reinterpret_cast<const char*>(data), size)});
  return 0;
}
