#include "corvane/plugin/hwcontroller/trellum/ostrand/ostrand.h"

#include <gtest/gtest.h>

#include "corvane/plugin/hwcontroller/trellum/plugin.h"
#include "zel/message.h"
#include "recording_websocket.h"

namespace corvane::hwcontroller::trellum {
namespace {

TEST(Ostrand, SendDataBroadcastsTheBytesUnchanged) {
  ostrand::Manager adapter;
  zel::testing::RecordingWebSocket ws;
  ws.broadcastError = zel::Error("no client");  // dropped by the adapter
  adapter.WebSocket.Set(&ws);
  adapter.SendData({0x01, 0x13, 0x10});
  adapter.SendData({});
  EXPECT_EQ(ws.Sent(), (std::vector<std::vector<uint8_t>>{{0x01, 0x13, 0x10}, {}}));
}

TEST(Ostrand, AnswersEveryMessageWithNothing) {
  ostrand::Manager adapter;
  for (uint32_t type :
       {zel::kMessageTypeSystem, zel::kMessageTypeCommand, zel::kMessageTypeEvent}) {
    auto reply = adapter.HandleMessage(*zel::AllocMessage(type, 1014));
    EXPECT_TRUE(reply.ok());
    EXPECT_EQ(reply.value(), nullptr);
  }
  EXPECT_EQ(adapter.HandleMessage(*zel::AllocMessage(7, 1)).error().Text(),
            "message type is not defined");
}

TEST(Plugin, ListsItsComponentsInOrder) {
  RegisterPlugin();
  std::vector<std::string> ids;
  for (const auto& p : zel::RegisteredPlugins()) {
    if (p.ID != PluginID) continue;
    for (const auto& c : p.components) ids.push_back(c.componentID);
  }
  EXPECT_EQ(ids,
            (std::vector<std::string>{
                "go.corvane.hwcontroller.trellum.mcu", "go.corvane.hwcontroller.trellum.udp",
                "go.corvane.hwcontroller.trellum.ostrand", "go.dravik.hwcontroller.trellum.fpga",
                "go.corvane.hwcontroller.trellum.serial", "go.corvane.hwcontroller.trellum.media"}));
  for (const auto& id : ids) EXPECT_TRUE(zel::HasComponent(id)) << id;
  // Single instances: the UDP transport and the adapter; the command sets are new each time.
  EXPECT_EQ(*zel::CreateObject("go.corvane.hwcontroller.trellum.udp"),
            *zel::CreateObject("go.corvane.hwcontroller.trellum.udp"));
  EXPECT_EQ(*zel::CreateObject("go.corvane.hwcontroller.trellum.ostrand"),
            *zel::CreateObject("go.corvane.hwcontroller.trellum.ostrand"));
  EXPECT_NE(*zel::CreateObject("go.corvane.hwcontroller.trellum.mcu"),
            *zel::CreateObject("go.corvane.hwcontroller.trellum.mcu"));
}

}  // namespace
}  // namespace corvane::hwcontroller::trellum
