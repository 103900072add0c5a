// A WebSocket pusher for tests: keeps every broadcast frame decoded as its
// tag and data JSON text. Link corvane_uniform.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "corvane/common/protocol/uniform/frame.h"
#include "corvane/plugin/protocolhandler/websocket/websocket/api/websocket.h"

namespace corvane::testing {

class PushRecorder : public protocolhandler::websocket::websocket::api::WebSocket {
 public:
  using Frame = protocolhandler::websocket::websocket::api::Frame;
  using Push = std::pair<uint32_t, std::string>;
  zel::Error Broadcast(Frame frame) override {
    auto msg = protocol::uniform::Decode(protocol::uniform::ByteView(frame.data(), frame.size()));
    std::lock_guard lock(mu_);
    if (msg.ok()) pushed_.push_back({msg->Tag, msg->Data.AsString()});
    return {};
  }
  zel::Error Multicast(Frame, int64_t) override { return zel::Error("unused"); }
  zel::Error Unicast(Frame, const std::string&) override { return zel::Error("unused"); }
  // Every push so far.
  std::vector<Push> All() {
    std::lock_guard lock(mu_);
    return pushed_;
  }
  // Every push so far, emptied.
  std::vector<Push> Take() {
    std::lock_guard lock(mu_);
    return std::exchange(pushed_, {});
  }
  size_t Count(uint32_t tag) {
    size_t n = 0;
    for (auto& p : All()) n += p.first == tag;
    return n;
  }

 private:
  std::mutex mu_;
  std::vector<Push> pushed_;
};

}  // namespace corvane::testing
