// A stand-in for the runtime object "websocket" in tests of components that
// push through it: it records every broadcast and serves no connection.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "zel/component.h"
#include "zel/websocket_server.h"

namespace zel::testing {

class RecordingWebSocket final : public zel::Component, public zel::WebSocket {
 public:
  // The error every Broadcast answers with (none by default).
  zel::Error broadcastError;

  zel::Error Initializer(zel::WebSocketConfig) override { return {}; }
  zel::Error UpgradeFiber(platform::web::Ctx&) override {
    return zel::Error("no WebSocket connections in this test");
  }
  zel::Error Broadcast(std::string_view data) override {
    std::lock_guard lock(mu_);
    sent_.emplace_back(data.begin(), data.end());
    return broadcastError;
  }
  std::size_t Connections() const override { return 0; }
  void CloseAll(int64_t) override {}

  std::vector<std::vector<uint8_t>> Sent() const {
    std::lock_guard lock(mu_);
    return sent_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::vector<uint8_t>> sent_;
};

}  // namespace zel::testing
